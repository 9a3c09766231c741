// libFuzzer target: info.txt, the mini-wiki's editable text. A file is shown as
// it is exactly when it is UTF-8 (the program's two UTF-8 checks agree, and the
// season decoder keeps such text unchanged); anything else shows the built-in
// text and leaves the file as it was.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "database/csv_backup.hpp"
#include "database/eibi_import.hpp"
#include "fuzz/fuzz_check.hpp"
#include "fuzz/fuzz_db.hpp"
#include "gui/app/wiki_text.hpp"

using namespace veltrana;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::ScratchFolder folder("veltrana-fuzz-wiki");
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const bool utf8 = app::is_valid_utf8(bytes);
    FUZZ_CHECK(database::is_valid_utf8(bytes) == utf8);
    const std::string decoded = database::decode_season_bytes(std::span<const unsigned char>(data, size));
    FUZZ_CHECK(app::is_valid_utf8(decoded));
    FUZZ_CHECK((decoded == bytes) == utf8);

    const auto path = folder / "info.txt";
    fuzz::write_file(path, bytes);
    const auto read = app::read_wiki_file(path);
    FUZZ_CHECK(read.has_value() == utf8);
    if (read) FUZZ_CHECK(*read == bytes);
    const std::string shown = app::load_wiki_text(path);
    FUZZ_CHECK(shown == (utf8 ? std::string(bytes) : std::string(app::builtin_wiki_text())));
    FUZZ_CHECK(fuzz::read_file(path) == bytes);
    return 0;
}
