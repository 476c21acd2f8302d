// Checks arbitrary bytes as a scenario, without pictures or measures: the
// checker must finish on any script that loads, and each finding must name a
// line of the list and a column within that line, in order.

#include "check/checker.h"
#include "script/scenario.h"
#include "script/utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void expect(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "check_fuzzer: %s\n", what);
        std::abort();
    }
}

int characters(std::string_view line)
{
    int count = 0;
    for (const char c : line)
        count += !velmora::utf8::is_continuation(static_cast<unsigned char>(c));
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString error;
    const auto script = velmora::scenario::from_bytes(
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), &error);
    if (!script)
        return 0;
    const auto findings = velmora::check_script(*script, velmora::check_tools{});
    for (size_t i = 0; i < findings.size(); ++i) {
        const velmora::finding& f = findings[i];
        expect(f.line >= 1 && f.line <= script->size(), "finding names no line of the list");
        expect(f.column >= 1 && f.column <= characters(script->line(f.line - 1)) + 1,
               "finding's column lies past its line");
        expect(!f.text.isEmpty(), "finding without words");
        expect(i == 0 || findings[i - 1].line <= f.line, "findings out of line order");
    }
    return 0;
}
