//===- quorvan/vesk_library/FileDataReaders.h - Rows into records -*- C++ -*-//
//
// The row readers of the library database. Each takes a statement whose
// parameters are bound, steps it to the end and folds its rows into the
// records of TFileData.h. Every row must have at least the reader's column
// count, or the statement's column check throws. Whatever leaves a reader,
// the statement is reset and the reference dropped, so a registered
// statement is ready for its next use; on an exception the partly filled
// result is discarded. A null statement throws TException.
//
// Thread-safety: none of their own; a statement belongs to the thread of its
// connection.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_FILEDATAREADERS_H
#define QUORVAN_VESK_LIBRARY_FILEDATAREADERS_H

#include "Kestos/object/TRefPtr.h"

#include "quorvan/database/TDbStatement.h"
#include "quorvan/vesk_library/TFileData.h"

#include <cstdint>
#include <vector>

/// The browser columns: name, file_id, mod_date, file_size, file_type,
/// subtype, use_count, place_id, placeName, colors, device_type, device_id,
/// device_arch, edit_source, edit_date, flags, fe_version, distance, type
/// short name, direct_match.
inline constexpr int kFileDataColumnCount = 20;

/// Fills \p data from the browser columns of the current row (no device
/// path); checks the column count.
void SReadFileDataRow(TDbStatement& statement, TFileData& data);

/// One record per row, in row order; traced as "FileSystem"
/// "SQueryToFileDataVector".
std::vector<TFileData> SQueryToFileDataVector(TRefPtr<TDbStatement> statement);
/// file_id, name, file_type, place_id, place name, device path, device_id,
/// device_arch, colors, use_count, type short name; typed 'plug'.
std::vector<TFileData> SQueryToPluginDataVector(TRefPtr<TDbStatement> statement);
/// plugin_id, module_id, module path, domain relpath, name, vendor,
/// scanstate, version, sdk_version, dev_identifier, enabled, domain id,
/// flags, processor.
std::vector<TPluginData> SQueryToPluginScanDataVector(TRefPtr<TDbStatement> statement);
/// Rows of file_id, name, key, int_value, str_value, file_type,
/// direct_match, one per metadata value; one record per file id, in the
/// order the ids first appear. A URL TUri cannot parse throws.
std::vector<TPackData> SQueryToPackDataVector(TRefPtr<TDbStatement> statement);
/// Rows of file_id, parent_id, file_type, name, colors, keyword text, key;
/// one record per file id, in the order the ids first appear.
std::vector<TExportData> SQueryToExportDataVector(TRefPtr<TDbStatement> statement);
/// The current row's file_id, parent_id, file_type, place_id, folder_kind,
/// name, colors; does not step.
TExportData SQueryToExportData(TDbStatement& statement);
/// Adds the non-empty values of rows of (value, key) to the keywords
/// ('Keyw') or user keywords ('UKey') of \p data.
void SQueryToExportKeywords(TRefPtr<TDbStatement> statement, TExportData& data);
/// Column 0 of every row.
std::vector<std::int32_t> SQueryToFileIdVector(TRefPtr<TDbStatement> statement);
/// Steps once; a row of file_id, use_count, colors replaces \p data by a
/// record of use count and colours alone. False when no row came.
bool SQueryToUserData(TRefPtr<TDbStatement> statement, TUserData& data);
/// Three integer columns per row.
std::vector<TColorTriple> SQueryToColorTripleVector(TRefPtr<TDbStatement> statement);

#endif // QUORVAN_VESK_LIBRARY_FILEDATAREADERS_H
