// Host errors as DOS error numbers, the one place where they are translated, and the
// one table of the texts of DOS error numbers for messages.
#include <cerrno>

#include "common/dosfile_internal.h"

std::string Host_Parent_Of(const std::string& path) {
  size_t k = path.find_last_of('/');
  if (k == std::string::npos) return ".";
  if (k == 0) return "/";
  return path.substr(0, k);
}

static bool Is_Host_Directory(const std::string& path) {
  HostStat st;
  return Host->Stat(path.empty() ? "." : path.c_str(), st) == 0 && Is_Directory_Mode(st.Mode);
}

int Dos_Error_Of(int e, DosErrorKind kind, const std::string& path) {
  if (e == 0) return DosOk;
  if (kind == ReadOp) return DosReadFault;
  if (kind == WriteOp) return e == EBADF ? DosAccessDenied : DosWriteFault;
  switch (e) {
    case ENOENT: return Is_Host_Directory(Host_Parent_Of(path)) ? DosFileNotFound : DosPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return DosPathNotFound;
    case ELOOP: return DosAccessDenied;  // a symbolic link where no link may be followed
    case EMFILE:
    case ENFILE: return DosTooManyOpenFiles;
    case ENOMEM: return DosNotEnoughMemory;
    case EXDEV: return DosNotSameDevice;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO: return DosWriteFault;
    case EBADF: return DosInvalidHandle;
    default: return DosAccessDenied;  // EACCES, EPERM, EROFS, EISDIR, EEXIST, ETXTBSY...
  }
}

std::string Dos_Error_Text(int e) {
  switch (e) {
    case DosFileNotFound: return "file not found";
    case DosPathNotFound: return "path not found";
    case DosAccessDenied: return "access denied";
    case DosNotSameDevice: return "not the same device";
    case DosReadFault: return "read fault";
    case DosWriteFault: return "write fault (disk full?)";
    default: return "DOS error " + std::to_string(e);
  }
}
