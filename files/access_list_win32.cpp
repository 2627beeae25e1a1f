#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <memory>
#include <vector>

#include "files/access_list_win32.h"

namespace olvex {
namespace {

struct LocalFreeDeleter {
  void operator()(void* memory) const { ::LocalFree(memory); }
};
using Descriptor = std::unique_ptr<void, LocalFreeDeleter>;

// The access list of `file`, owned by the descriptor that holds it.
PACL AccessList(HANDLE file, Descriptor& descriptor) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (::GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                        nullptr, &raw) != ERROR_SUCCESS) {
    return nullptr;
  }
  descriptor.reset(raw);
  return list;
}

// Whether every entry that `inherited` got from its folder grants no one
// more than `source` grants them.
bool FolderGivesNoMore(PACL inherited, PACL source) {
  for (DWORD i = 0; i < inherited->AceCount; ++i) {
    void* entry = nullptr;
    if (!::GetAce(inherited, i, &entry)) return false;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if ((header->AceFlags & INHERITED_ACE) == 0) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;  // a denial opens nothing
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    TRUSTEE_W trustee{};
    ::BuildTrusteeWithSidW(&trustee, reinterpret_cast<PSID>(&allowed->SidStart));
    ACCESS_MASK granted = 0;
    if (::GetEffectiveRightsFromAclW(source, &trustee, &granted) != ERROR_SUCCESS) return false;
    ACCESS_MASK wanted = allowed->Mask;
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                               FILE_ALL_ACCESS};
    ::MapGenericMask(&wanted, &mapping);
    if ((wanted & ~granted) != 0) return false;
  }
  return true;
}

// `source`'s own entries, without those it inherited.
std::vector<BYTE> ExplicitEntries(PACL source) {
  std::vector<BYTE> list(source->AclSize);
  auto* acl = reinterpret_cast<PACL>(list.data());
  if (!::InitializeAcl(acl, static_cast<DWORD>(list.size()), ACL_REVISION)) return {};
  for (DWORD i = 0; i < source->AceCount; ++i) {
    void* entry = nullptr;
    if (!::GetAce(source, i, &entry)) return {};
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if ((header->AceFlags & INHERITED_ACE) != 0) continue;
    if (!::AddAce(acl, source->AclRevision, MAXDWORD, entry, header->AceSize)) return {};
  }
  return list;
}

}  // namespace

unsigned long GiveRwAccessList(void* source, void* rw) {
  Descriptor source_descriptor;
  PACL source_list = AccessList(source, source_descriptor);
  if (source_list == nullptr) return ::GetLastError() != 0 ? ::GetLastError() : ERROR_ACCESS_DENIED;
  // A new file starts with what its folder gives.
  Descriptor rw_descriptor;
  PACL from_folder = AccessList(rw, rw_descriptor);
  if (from_folder != nullptr && FolderGivesNoMore(from_folder, source_list)) {
    std::vector<BYTE> own = ExplicitEntries(source_list);
    if (!own.empty() &&
        ::SetSecurityInfo(
            rw, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
            nullptr, nullptr, reinterpret_cast<PACL>(own.data()), nullptr) == ERROR_SUCCESS) {
      return 0;
    }
  }
  // The folder would open it further, or the lists cannot be read: the
  // source's own list, closed to the folder.
  return ::SetSecurityInfo(rw, SE_FILE_OBJECT,
                           DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                           nullptr, source_list, nullptr);
}

}  // namespace olvex
