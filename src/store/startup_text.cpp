#include "store/startup_text.h"

#include <cerrno>
#include <charconv>
#include <optional>

#include "store/data_folder.h"
#include "store/database.h"
#include "store/store_lock.h"

namespace corvix::store {

namespace {

constexpr const char* kReadOnly =
    "Corvix no puede escribir en sus datos: el disco o el archivo es de solo lectura, o tu "
    "usuario no tiene permiso para modificarlo. No se ha cambiado nada.";
constexpr const char* kFull =
    "El disco est\xc3\xa1 lleno y Corvix no puede guardar sus datos. Libera espacio y vuelve a "
    "abrir Corvix.";
constexpr const char* kDamaged =
    "El archivo de datos de Corvix (quillmere.db) est\xc3\xa1 da\xc3\xb1"
    "ado o no es una base de "
    "datos. Corvix no lo ha modificado. Restaura una copia de seguridad, o ap\xc3\xa1rtalo de la "
    "carpeta para empezar con datos nuevos.";
constexpr const char* kBusy =
    "Otro programa tiene bloqueados los datos de Corvix. Ci\xc3\xa9rralo y vuelve a abrir Corvix.";
constexpr const char* kNotAFolder =
    "La carpeta de datos de Corvix no es una carpeta: en su lugar hay un archivo.";
constexpr const char* kOther = "Corvix no pudo abrir sus datos.";

/// The number after `marker` in `text`, when there is one.
std::optional<int> number_after(std::string_view text, std::string_view marker) {
  const std::size_t at = text.rfind(marker);
  if (at == std::string_view::npos) return std::nullopt;
  const char* begin = text.data() + at + marker.size();
  int value = 0;
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
  if (error != std::errc() || end == begin) return std::nullopt;
  return value;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string startup_failure_text(std::string_view failure) {
  if (starts_with(failure, kLinkOfAnotherUser)) {
    return "La carpeta de datos de Corvix es un enlace que puso otro usuario. Corvix no lo sigue "
           "ni cambia nada all\xc3\xad donde apunta, para que nadie m\xc3\xa1s pueda leer tus "
           "chats. B\xc3\xb3rralo y vuelve a abrir Corvix.";
  }
  if (starts_with(failure, kFolderOfAnotherUser)) {
    return "La carpeta de datos de Corvix pertenece a otro usuario, que podr\xc3\xad"
           "a leer tus "
           "chats. Corvix no la usa ni cambia nada en ella. B\xc3\xb3rrala o c\xc3\xa1mbiale el "
           "propietario, y vuelve a abrir Corvix.";
  }
  if (starts_with(failure, kNewerSchema)) {
    return "Estos datos los guard\xc3\xb3 una versi\xc3\xb3n m\xc3\xa1s nueva de Corvix. Esta "
           "versi\xc3\xb3n no puede abrirlos sin riesgo de perder informaci\xc3\xb3n, as\xc3\xad "
           "que no ha tocado nada. Instala la versi\xc3\xb3n m\xc3\xa1s reciente de Corvix para "
           "abrirlos.";
  }
  if (failure == kStoreInUse) {
    return "Corvix ya est\xc3\xa1 abierto con estos datos en otra ventana. Usa esa ventana, o "
           "ci\xc3\xa9rrala antes de abrir Corvix de nuevo.";
  }
  if (failure.find("pool timed out") != std::string_view::npos) return kBusy;
  if (const auto code = number_after(failure, "(code: ")) {
    switch (*code & 0xff) {  // the primary result code of an extended one
      case 3:                // SQLITE_PERM
      case 8:                // SQLITE_READONLY
      case 23:               // SQLITE_AUTH
        return kReadOnly;
      case 13:  // SQLITE_FULL
        return kFull;
      case 11:  // SQLITE_CORRUPT
      case 26:  // SQLITE_NOTADB
        return kDamaged;
      case 5:  // SQLITE_BUSY
      case 6:  // SQLITE_LOCKED
        return kBusy;
      default:
        return kOther;
    }
  }
  if (const auto error = number_after(failure, "(os error ")) {
    switch (*error) {
      case EACCES:
      case EPERM:
      case EROFS:
        return kReadOnly;
      case ENOSPC:
      case EDQUOT:
        return kFull;
      case ENOTDIR:
        return kNotAFolder;
      default:
        return kOther;
    }
  }
  return kOther;
}

}  // namespace corvix::store
