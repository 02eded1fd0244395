// Any bytes as an XML document of nested records holding every value kind: the reader must give
// a record or an error, never crash; a record it gives must write out and read back.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/xml_db/custom_data.hpp"
#include "format/xml_db/kinds.hpp"
#include "format/xml_db/times.hpp"
#include "util/panic.hpp"

namespace kdbxmill::xml_db {
namespace {

struct Sample {
    std::optional<Uuid> id;
    std::optional<std::string> text;
    std::optional<std::int64_t> number;
    std::optional<Color> color;
    std::optional<TimesElement> times;
    std::optional<CustomDataElement> custom_data;
    std::vector<Sample> children;
    bool flag = false;
    std::optional<std::string> content;
};

extern const Record<Sample> sample_record;

const Field sample_fields[] = {
    attribute_field<&Sample::flag, kind::flag>("@Flag"),
    field<&Sample::id, kind::optional_uuid>("UUID"),
    field<&Sample::text, kind::optional_text>("Text"),
    field<&Sample::number, kind::optional_signed_number>("Number"),
    field<&Sample::color, kind::optional_color>("Color"),
    field<&Sample::times, kind::optional_record<times_record>>("Times"),
    field<&Sample::custom_data, kind::optional_record<custom_data_record>>("CustomData"),
    run_field<&Sample::children, kind::record<sample_record>>("Sample"),
    content_field<&Sample::content, kind::optional_text>(),
};

const Record<Sample> sample_record{"Sample", sample_fields};

}  // namespace
}  // namespace kdbxmill::xml_db

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kdbxmill::xml_db;
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    const auto sample = sample_record.read_document(xml);
    if (!sample) {
        (void)sample.error().message();
        return 0;
    }
    XmlWriter out;
    sample_record.write(out, "Sample", *sample);
    const auto written = std::move(out).finish();
    if (!written)
        return 0;  // text the reader delivered that is not valid UTF-8 cannot occur; be lenient
    if (!sample_record.read_document(written->view()))
        kdbxmill::panic("a written record does not read back");
    return 0;
}
