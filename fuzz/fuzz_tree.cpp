// A two-object program served from memory as an open editor would: the input is
//   <option byte> <top source> "\n#CHILD\n" <child source>
// The top may name the child as "Child" in its OBJ block (and the child may name the
// top, or itself, to reach the circular-reference checks). The option byte holds the
// optimisation bits (low six) and the warning and note switches; the listing is always
// wanted so the listing writers run on every linked program.
#include "fuzz_common.h"

#include <optional>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t options = data[0];
    const std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
    constexpr std::string_view kSeparator = "\n#CHILD\n";
    const std::size_t cut = rest.find(kSeparator);
    const std::string top(rest.substr(0, cut));
    const std::optional<std::string> child =
        cut == std::string_view::npos ? std::nullopt
                                      : std::optional<std::string>(rest.substr(cut + kSeparator.size()));

    TCompileSettings settings;
    // A folder that does not exist: every file comes from the editor callback.
    settings.SearchPaths = {"/nonexistent-qon-fuzz"};
    settings.Optimisations = options & 0x3F;
    settings.DoWarn = options & 0x40;
    settings.DoInfo = options & 0x80;
    settings.ListingWanted = true;
    settings.OutputBase = "/nonexistent-qon-fuzz/Top";
    settings.EditorSource = [&](const std::string &path) -> std::optional<std::string> {
        if (path == "/nonexistent-qon-fuzz/Top.spin")
            return top;
        if (path == "/nonexistent-qon-fuzz/Child.spin")
            return child;
        return std::nullopt;
    };
    const TCompileResult r = CompileProgram(settings, "/nonexistent-qon-fuzz/Top.spin");
    volatile std::size_t sink = touchResult(r);
    (void)sink;
    return 0;
}
