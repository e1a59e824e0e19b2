//===- TFetchUserFolderDbComponent.cpp - The user-folder label --------------===//
//
// The five user-folder statements and the choice among them by hot-swap
// filter.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/components/TFetchUserFolderDbComponent.h"

#include "filedb/RegisteredStatements.h"

#include "quorvan/vesk_library/DeviceCategories.h"
#include "quorvan/vesk_library/FileDataReaders.h"
#include "quorvan/vesk_library/TFileDatabase.h"

using filedb::Registered;

TFetchUserFolderDbComponent::TFetchUserFolderDbComponent(TFileDatabase& owner) : mOwner(&owner) {}

TFileDatabase* TFetchUserFolderDbComponent::GetOwner() const {
  return mOwner.Get();
}

// Does nothing when GetOwner yields null; otherwise registers the five user-folder statements.
void TFetchUserFolderDbComponent::RegisterStatements() {
  TFileDatabase* owner = GetOwner();
  if (!owner)
    return;
  TDbStatementRegistry& registry = owner->GetStatementRegistry();
  QVN_REGISTER(KFetchAllUserFolders);
  QVN_REGISTER(KFetchUserFolderByDeviceQuery);
  QVN_REGISTER(KFetchUserFolderForChainQuery);
  QVN_REGISTER(KFetchUserFolderForInstrumentQuery);
  QVN_REGISTER(KFetchUserFoldersForFileTypeQuery);
}

// Tests in a fixed order: target kind 1, then device type 1, then target kind 2, then the device
// query. So kind 2 with device type 1 gets the instrument statement, and a missing owner gives a
// null statement.
TRefPtr<TDbStatement>
TFetchUserFolderDbComponent::SelectUserFolderStatement(const THotSwapFilter& filter) {
  TFileDatabase* owner = GetOwner();
  if (!owner)
    return {};
  // Folders and device folders hold content; they never count as content.
  const auto kindMask = static_cast<std::int32_t>(
      SApplyExcludedFileKinds(filter.mFileKindMask & ~std::uint32_t{0x100 | 0x200}));
  const TString deviceTypeName = SDeviceCategoryName(static_cast<std::int32_t>(filter.mDeviceType));
  TRefPtr<TDbStatement> statement;
  if (filter.mTargetKind == 1) {
    statement = Registered(*owner, KFetchUserFolderForChainQuery);
    statement->BindText(":devicetype", deviceTypeName);
    statement->BindInt(":filekind", kindMask);
  } else if (filter.mDeviceType == 1) {
    statement = Registered(*owner, KFetchUserFolderForInstrumentQuery);
    // Binds category 1 directly, the same device type this branch was chosen by.
    statement->BindText(":devicetype", SDeviceCategoryName(1));
    statement->BindInt(":filekind", kindMask);
  } else if (filter.mTargetKind == 2) {
    statement = Registered(*owner, KFetchUserFoldersForFileTypeQuery);
    statement->BindInt(":filekind", kindMask);
  } else {
    statement = Registered(*owner, KFetchUserFolderByDeviceQuery);
    statement->BindText(":devicetype", deviceTypeName);
  }
  return statement;
}

std::vector<std::int32_t>
TFetchUserFolderDbComponent::FetchUserFolders(const THotSwapFilter& filter) {
  TFileDatabase* owner = GetOwner();
  if (!owner)
    return {};
  // An empty filter or target kind 3 lists every user folder with nothing bound; any other filter
  // goes through SelectUserFolderStatement.
  if (filter.IsEmpty() || filter.mTargetKind == 3)
    return SQueryToFileIdVector(Registered(*owner, KFetchAllUserFolders));
  return SQueryToFileIdVector(SelectUserFolderStatement(filter));
}
