/*
 * Checks that error_text, socket_error_text and curl_error_text turn system, Winsock and libcurl
 * codes into French text, and that an unknown code gives a French fallback carrying its number.
 * One case binds a real socket twice, so the text of a real failure is checked as well as the
 * tables.
 */
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <cerrno>
#include <string>

#include "platform/error_text.hpp"
#include "platform/tcp.hpp"

namespace veltrana::platform {
namespace {

// A code and the exact French text expected for it.
struct Case {
    int code;
    const char* text;
};

TEST(ErrorText, TheSystemsErrorsReadInFrench) {
    const Case cases[] = {
        {ENOENT, "fichier ou dossier introuvable"},
        {EACCES, "accès refusé"},
        {EBUSY, "périphérique ou ressource occupé"},
        {ENOTTY, "n'est pas un port série"},
        {EIO, "erreur d'entrée/sortie"},
        {ECONNREFUSED, "connexion refusée"},
        {EADDRINUSE, "adresse déjà utilisée"},
        {ENOSPC, "plus de place sur le disque"},
        {EROFS, "système de fichiers en lecture seule"},
        {99999, "erreur système 99999"},  // outside the table: the number, still in French
    };
    for (const auto& c : cases) EXPECT_EQ(error_text(c.code), c.text) << c.code;
}

// The Winsock codes are given as plain numbers, so this table is checked on any system.
TEST(ErrorText, WinsocksCodesReadInFrench) {
    const Case cases[] = {
        {10061, "connexion refusée"},
        {10048, "adresse déjà utilisée"},
        {10054, "connexion réinitialisée par l'autre côté"},
        {10060, "délai de connexion dépassé"},
        {10013, "accès refusé"},
        {12345, "erreur réseau 12345"},
    };
    for (const auto& c : cases) EXPECT_EQ(socket_error_text(c.code), c.text) << c.code;
}

// The real error of a real socket, on either system: a port another listener holds.
TEST(ErrorText, APortAlreadyTakenIsSaidInFrench) {
    // Port 0 lets the system pick a free port; the second listener asks for that same port and
    // must fail.
    const auto first = listen_on_loopback(0);
    ASSERT_TRUE(first.listener) << first.error;
    const auto second = listen_on_loopback(first.listener->port());
    EXPECT_FALSE(second.listener);
    EXPECT_EQ(second.error, "adresse déjà utilisée");
}

// 9999 is outside the table and falls back to "erreur réseau" followed by the number.
TEST(ErrorText, LibcurlsCodesReadInFrench) {
    const Case cases[] = {
        {CURLE_COULDNT_CONNECT, "connexion au serveur impossible"},
        {CURLE_COULDNT_RESOLVE_HOST, "serveur introuvable (nom inconnu)"},
        {CURLE_OPERATION_TIMEDOUT, "délai dépassé"},
        {CURLE_PEER_FAILED_VERIFICATION, "certificat du serveur refusé"},
        {CURLE_SSL_CONNECT_ERROR, "échec de la connexion sécurisée (TLS)"},
        {CURLE_TOO_MANY_REDIRECTS, "trop de redirections"},
        {CURLE_GOT_NOTHING, "le serveur n'a rien répondu"},
        {9999, "erreur réseau 9999"},
    };
    for (const auto& c : cases) EXPECT_EQ(curl_error_text(c.code), c.text) << c.code;
}

}  // namespace
}  // namespace veltrana::platform
