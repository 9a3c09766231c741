/*
 * Supplies the mini wiki text: a built-in copy, a strict UTF-8 check and a reader for info.txt.
 * load_wiki_text prefers the file, writes the built-in copy when the file is missing, and falls
 * back to the built-in copy whenever the file cannot be read or is not UTF-8.
 */
#include "gui/app/wiki_text.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

namespace veltrana::app {

std::string_view builtin_wiki_text() {
    static constexpr std::string_view text =
        "============================================================\n"
        "              VELTRANA - MINI WIKI (MULTI-POSTES)\n"
        "============================================================\n"
        "Fichier info.txt éditable.\n"
        "\n"
        "1. CONFIGURATION INITIALE : Ouvrez \"📂 Menu Principal -> ⚙ Paramètres de Communication\". Choisissez "
        "votre modèle d'Icom (IC-7300, IC-705, IC-9700, IC-7100, IC-7610), son port COM et connectez.\n"
        "2. CONTRÔLE VFO : Molette ou Saisie en MHz, flèches clavier pour fréquence/pas (STEP). Gère la HF, VHF et "
        "UHF jusqu'à 1.3 GHz selon le poste.\n"
        "3. PTT : Barre d'espace active l'émission si la souris est sur l'app. TX LOCK active le Toggle PTT.\n"
        "4. BASES DE DONNÉES : SQL local + EiBi Space, synchro stations probables automatique à l'heure UTC.\n"
        "5. BACKUPS : Sauvegardes de vos configurations et de vos mémoires complètes au format CSV.\n";
    return text;
}

// Walks the text one sequence at a time: a lead byte fixes the length and its payload bits, and
// each continuation byte adds six more bits. "é" as C3 A9 gives 0xE9 and passes. C0 80 gives 0 in
// two bytes, an overlong form, and fails. Stray continuation bytes and lead bytes from F8 up fail
// at once.
bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut short by the end of the text fails.
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::optional<std::string> read_wiki_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching end of file sets only eof and fail; bad marks a real read error.
    if (in.bad() || !is_valid_utf8(text)) return std::nullopt;
    return text;
}

std::string load_wiki_text(const std::filesystem::path& file) {
    std::error_code ec;
    // The file is written only when the existence check succeeded and found nothing. When the
    // check itself reports an error, the code goes on to try reading the file instead.
    if (!std::filesystem::exists(file, ec) && !ec) {
        std::ofstream outf(file, std::ios::binary);
        outf << builtin_wiki_text();
        return std::string(builtin_wiki_text());
    }
    if (auto text = read_wiki_file(file)) return *text;
    return std::string(builtin_wiki_text());
}

}  // namespace veltrana::app
