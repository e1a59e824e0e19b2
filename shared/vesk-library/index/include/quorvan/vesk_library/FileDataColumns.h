//===- quorvan/vesk_library/FileDataColumns.h - Browser row columns -*- C++ -*-===//
//
// The one definition of the 20 browser-row columns that
// SQueryToFileDataVector reads by index, as SQL fragments for the statement
// headers. Every column is named so that an outer query over a sub-select
// can group by the names. The macros stay defined: several headers use them.
//
// Thread-safety: constants only.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_FILEDATACOLUMNS_H
#define QUORVAN_VESK_LIBRARY_FILEDATACOLUMNS_H

// The browser columns of file row \p row with its places row \p place;
// \p directMatch is the last column.
#define QVN_FILE_DATA_COLUMNS_OF(row, place, directMatch)                                          \
  row ".name AS name,"                                                                             \
      " " row ".file_id AS file_id,"                                                               \
      " " row ".mod_date AS mod_date,"                                                             \
      " " row ".file_size AS file_size,"                                                           \
      " " row ".file_type AS file_type,"                                                           \
      " " row ".subtype AS subtype,"                                                               \
      " " row ".use_count AS use_count,"                                                           \
      " " row ".place_id AS place_id,"                                                             \
      " " place ".name AS placeName,"                                                              \
      " " row ".colors AS colors,"                                                                 \
      " " row ".device_type AS device_type,"                                                       \
      " " row ".device_id AS device_id,"                                                           \
      " " row ".device_arch AS device_arch,"                                                       \
      " " row ".edit_source AS edit_source,"                                                       \
      " " row ".edit_date AS edit_date,"                                                           \
      " " row ".flags AS flags,"                                                                   \
      " " row ".fe_version AS fe_version,"                                                         \
      " 0 AS distance,"                                                                            \
      " fileTypeShortName(" row ".file_type, " row ".subtype, " row ".device_arch) AS short_name," \
      " " directMatch " AS direct_match"

// The browser columns of "files AS f".
#define QVN_FILE_DATA_COLUMNS(place, directMatch) QVN_FILE_DATA_COLUMNS_OF("f", place, directMatch)

// "files AS f" with its places row \p place (placeName NULL without one).
#define QVN_FILE_DATA_FROM(place)                                                                  \
  " FROM files AS f LEFT JOIN places AS " place " ON " place ".file_id = f.place_id"

// The names of the browser columns before direct_match.
#define QVN_FILE_DATA_GROUP_COLUMNS                                                                \
  "name, file_id, mod_date, file_size, file_type, subtype, use_count, place_id, placeName,"        \
  " colors, device_type, device_id, device_arch, edit_source, edit_date, flags, fe_version,"       \
  " distance, short_name"

// The rows of \p unionSql once each, a direct match when any arm says so.
#define QVN_FILE_DATA_GROUPED(unionSql)                                                            \
  "SELECT " QVN_FILE_DATA_GROUP_COLUMNS ", max(direct_match) AS direct_match FROM (" unionSql      \
  ") GROUP BY " QVN_FILE_DATA_GROUP_COLUMNS

#endif // QUORVAN_VESK_LIBRARY_FILEDATACOLUMNS_H
