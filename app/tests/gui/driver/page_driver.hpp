#pragma once
// For the end-to-end tests only, linked into a test build of the program and never into the
// program itself: runs scripts that a test drops into a folder in the main window's page, so a
// test can act on the real page as a user would and read what it shows.
//
// The folder is named by TARNWICK_PAGE_DRIVER_DIR. A test writes "<name>.js" (atomically, by
// renaming); the driver takes it, runs it in the page and writes "<name>.out": a first line "ok"
// and the value as JSON, or "error" and the script's failure. A name "<name>@<label>" runs the
// script in the window with that label instead of the main window ("<name>@<prefix>*": the first
// window whose label starts with the prefix). A "<name>.pick" holding a path (or nothing) answers
// the next file chooser with it (or cancels it), "<name>.out" then holding "ok" and the chooser's
// filter names. A "<name>.menu" holding a menu bar item's label chooses that item, "<name>.out"
// then holding "ok" and whether it was there and enabled.

#include "app/app_handle.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace tarnwick::app::testing {

void install_page_driver(gtk::GtkShell& shell);

// WebDAV clients trust the certificate authority named by TARNWICK_TEST_CA_FILE as well, so the
// program syncs with a test's server; before the workers start.
void trust_test_authority(AppHandle& app);

}  // namespace tarnwick::app::testing
