// The names of the files a dictionary owns: the only place in the programs where they
// are written out. Each is a bare DOS name, found in the directory its comment gives.
#pragma once

// The pair and its backups, in the dictionary directory.
inline constexpr const char* IndexName = "KX_DIC.IDX";
inline constexpr const char* DataName = "KX_DIC.DAT";
inline constexpr const char* IndexBackupName = "KX_IDX.BAK";
inline constexpr const char* DataBackupName = "KX_DAT.BAK";
// The new pair while a rebuild makes it, and the copies an exchange keeps of old files
// that are symbolic links, in the dictionary directory.
inline constexpr const char* StagedIndexName = "$KX_DIC.IDX";
inline constexpr const char* StagedDataName = "$KX_DIC.DAT";
inline constexpr const char* IndexCopyName = "$KX_IDX.BAK";
inline constexpr const char* DataCopyName = "$KX_DAT.BAK";
// The record of an exchange of the pair in progress, in the dictionary directory.
inline constexpr const char* ExchangeRecordName = "KX_DIC.XCH";
// The configuration, and the user list beside it (the product directory).
inline constexpr const char* ConfigName = "KELVX.CFG";
inline constexpr const char* UserListName = "KXUSRDIC.IDX";
// A personal dictionary while it is packed, beside it; and the record of the pack of one
// of two names.
inline constexpr const char* PackTempName = "$$DICTMP.$$$";
inline constexpr const char* PackRecordName = "$$DICTMP.XCH";
// KELVX.CFG while it is rewritten in place (kxdict relocate), beside it.
inline constexpr const char* ConfigTempName = "KELVX.$CF";
