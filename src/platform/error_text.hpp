#pragma once
// The user reads the system's and the libraries' errors in French, whatever the
// system's language: a small table of the errors the program meets, with the
// number for the rest.
#include <string>

namespace veltrana::platform {

// An errno value ("No such file or directory" becomes "fichier ou dossier introuvable").
std::string error_text(int errno_value);

// A Winsock error code (WSAGetLastError: 10061 becomes "connexion refusée"), the
// numbers themselves so that the table is the same on every system.
std::string socket_error_text(int wsa_code);

// A libcurl result code (CURLcode), without the library's English detail.
std::string curl_error_text(int curl_code);

}  // namespace veltrana::platform
