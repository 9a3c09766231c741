/*
 * Turns numeric error codes into fixed French messages: errno values, Winsock codes and libcurl
 * results. Each source has its own switch. The three functions share no state and depend on no
 * call order. Each maps zero to "aucune erreur". A code that is not listed comes back as a generic
 * prefix followed by its number, so the message still identifies the error.
 */
#include "platform/error_text.hpp"

#include <curl/curl.h>

#include <cerrno>

namespace veltrana::platform {

// errno numbers differ between systems, so the cases use the macros, not literal values.
std::string error_text(int errno_value) {
    switch (errno_value) {
        case 0: return "aucune erreur";
        case ENOENT: return "fichier ou dossier introuvable";
        case EACCES: return "accès refusé";
        case EPERM: return "opération non permise";
        case EBUSY: return "périphérique ou ressource occupé";
        case EEXIST: return "le fichier existe déjà";
        case ENOTDIR: return "n'est pas un dossier";
        case EISDIR: return "est un dossier";
        case EINVAL: return "argument invalide";
        // ENFILE (the system-wide limit) and EMFILE (the per-process limit) fall through to one
        // message.
        case ENFILE:
        case EMFILE: return "trop de fichiers ouverts";
        case ENOSPC: return "plus de place sur le disque";
        case EROFS: return "système de fichiers en lecture seule";
        case ENAMETOOLONG: return "nom de fichier trop long";
        case EBADF: return "descripteur de fichier invalide";
        case EIO: return "erreur d'entrée/sortie";
        case ENXIO: return "périphérique absent ou débranché";
        case ENODEV: return "périphérique introuvable";
        case ENOTTY: return "n'est pas un port série";
        case EAGAIN: return "ressource momentanément indisponible";
        case EINTR: return "appel interrompu";
        case ENOMEM: return "mémoire insuffisante";
        case EPIPE: return "liaison rompue";
        case ETIMEDOUT: return "délai de connexion dépassé";
        case ECONNREFUSED: return "connexion refusée";
        case ECONNRESET: return "connexion réinitialisée par l'autre côté";
        case EADDRINUSE: return "adresse déjà utilisée";
        case EADDRNOTAVAIL: return "adresse indisponible";
        case ENETUNREACH: return "réseau injoignable";
        case EHOSTUNREACH: return "hôte injoignable";
        case ENOTCONN: return "non connecté";
        case ENOSYS: return "fonction non disponible sur ce système";
        // Example: an unlisted value 1234 yields "erreur système 1234".
        default: return "erreur système " + std::to_string(errno_value);
    }
}

// The cases are literal numbers because no Winsock header is included here. The trailing comments
// give the constant each number stands for.
std::string socket_error_text(int wsa_code) {
    switch (wsa_code) {
        case 0: return "aucune erreur";
        case 10004: return "appel interrompu";                          // WSAEINTR
        case 10013: return "accès refusé";                              // WSAEACCES
        case 10022: return "argument invalide";                         // WSAEINVAL
        // This is the descriptor-limit code, here worded as connections rather than files.
        case 10024: return "trop de connexions ouvertes";               // WSAEMFILE
        case 10035: return "ressource momentanément indisponible";      // WSAEWOULDBLOCK
        case 10047: return "famille d'adresses non prise en charge";    // WSAEAFNOSUPPORT
        case 10048: return "adresse déjà utilisée";                     // WSAEADDRINUSE
        case 10049: return "adresse indisponible";                      // WSAEADDRNOTAVAIL
        case 10050: return "réseau hors service";                       // WSAENETDOWN
        case 10051: return "réseau injoignable";                        // WSAENETUNREACH
        case 10053: return "connexion interrompue par ce poste";        // WSAECONNABORTED
        case 10054: return "connexion réinitialisée par l'autre côté";  // WSAECONNRESET
        case 10055: return "mémoire tampon du réseau insuffisante";     // WSAENOBUFS
        case 10057: return "non connecté";                              // WSAENOTCONN
        case 10058: return "connexion déjà fermée";                     // WSAESHUTDOWN
        case 10060: return "délai de connexion dépassé";                // WSAETIMEDOUT
        case 10061: return "connexion refusée";                         // WSAECONNREFUSED
        case 10065: return "hôte injoignable";                          // WSAEHOSTUNREACH
        case 10091: return "réseau du système pas prêt";                // WSASYSNOTREADY
        case 10092: return "version de Winsock non prise en charge";    // WSAVERNOTSUPPORTED
        case 10093: return "Winsock non démarré";                       // WSANOTINITIALISED
        // 11001 lies outside the 100xx block of the other cases. It is a host-name lookup code.
        case 11001: return "hôte introuvable (nom inconnu)";            // WSAHOST_NOT_FOUND
        // Example: an unlisted code 10040 yields "erreur réseau 10040".
        default: return "erreur réseau " + std::to_string(wsa_code);
    }
}

// The parameter is a plain int, so callers need not include curl.h. The cast back to CURLcode lets
// the cases use libcurl's enumerator names.
std::string curl_error_text(int curl_code) {
    switch (static_cast<CURLcode>(curl_code)) {
        case CURLE_OK: return "aucune erreur";
        case CURLE_UNSUPPORTED_PROTOCOL: return "protocole non pris en charge";
        case CURLE_URL_MALFORMAT: return "adresse mal formée";
        case CURLE_COULDNT_RESOLVE_PROXY: return "proxy introuvable";
        case CURLE_COULDNT_RESOLVE_HOST: return "serveur introuvable (nom inconnu)";
        case CURLE_COULDNT_CONNECT: return "connexion au serveur impossible";
        case CURLE_HTTP_RETURNED_ERROR: return "le serveur a répondu par une erreur";
        case CURLE_WRITE_ERROR: return "écriture des données reçues impossible";
        case CURLE_READ_ERROR: return "lecture impossible";
        case CURLE_OUT_OF_MEMORY: return "mémoire insuffisante";
        case CURLE_OPERATION_TIMEDOUT: return "délai dépassé";
        case CURLE_RANGE_ERROR: return "le serveur refuse la reprise";
        case CURLE_ABORTED_BY_CALLBACK: return "interrompu";
        case CURLE_TOO_MANY_REDIRECTS: return "trop de redirections";
        case CURLE_GOT_NOTHING: return "le serveur n'a rien répondu";
        case CURLE_SEND_ERROR: return "envoi vers le serveur impossible";
        case CURLE_RECV_ERROR: return "réception depuis le serveur impossible";
        case CURLE_SSL_CONNECT_ERROR: return "échec de la connexion sécurisée (TLS)";
        case CURLE_PEER_FAILED_VERIFICATION: return "certificat du serveur refusé";
        case CURLE_SSL_CACERT_BADFILE: return "fichier de certificats illisible";
        case CURLE_FILESIZE_EXCEEDED: return "fichier trop volumineux";
        case CURLE_PARTIAL_FILE: return "fichier reçu incomplet";
        case CURLE_BAD_CONTENT_ENCODING: return "encodage de la réponse inconnu";
        // Any other result keeps its number after the "erreur réseau" prefix.
        default: return "erreur réseau " + std::to_string(curl_code);
    }
}

}  // namespace veltrana::platform
