#pragma once
// url_host lives with the other readings of web addresses; this name for its header stays for the
// files that still include it.

#include "text/url/web_address.hpp"
