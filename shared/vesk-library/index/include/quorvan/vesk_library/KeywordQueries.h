//===- quorvan/vesk_library/KeywordQueries.h - Keyword queries --*- C++ -*-===//
//
// Queries of the keyword tree in the library database: the keyword path of a
// row, the row of a keyword path, and every keyword in use. Keywords are rows
// of "files" below the row named "<keywords>"; paths are names joined by "|".
// The queries run cached statements of a quorvan::database::Database, each
// prepared and cached on the handle's first use of it; every failure (a
// preparation too) is left in the caller's error code and gives the empty
// value.
//
// Thread-safety: as the database handle: one thread at a time per handle.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_KEYWORDQUERIES_H
#define QUORVAN_VESK_LIBRARY_KEYWORDQUERIES_H

#include "quorvan/database/Database.h"

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace quorvan::vesk_library {

struct Keyword {
  std::int64_t id = 0;
  std::string path;
  bool flag = false;

  friend bool operator==(const Keyword&, const Keyword&) = default;
};

/// The keyword path of one row (":fileid").
inline constexpr const char* kKeywordPathByIdSql = R"SQL(
WITH RECURSIVE
  root_id(file_id) AS (SELECT file_id
                         FROM files
                        WHERE name = '<keywords>'),
  keywtree(file_id, keyw, sep) AS (
    SELECT file_id, '', '' FROM root_id
    UNION ALL
    SELECT f.file_id, keywtree.keyw || keywtree.sep || f.name, '|'
      FROM files AS f
           INNER JOIN keywtree ON f.parent_id = keywtree.file_id
  )
SELECT ft.keyw
  FROM keywtree AS ft
 WHERE ft.file_id = :fileid
)SQL";

/// Every keyword in use and its ancestors, never the root row.
inline constexpr const char* kKeywordsInUseSql = R"SQL(
WITH RECURSIVE
  root_id(file_id) AS (SELECT file_id
                         FROM files
                        WHERE name = '<keywords>'),
  keywtree(file_id, keyw, sep) AS (
    SELECT file_id, '', '' FROM root_id
    UNION ALL
    SELECT f.file_id, keywtree.keyw || keywtree.sep || f.name, '|'
      FROM files AS f
           INNER JOIN keywtree ON f.parent_id = keywtree.file_id
  ),
  matching_items(file_id) AS (
    SELECT kw.keyw_id
      FROM keywords AS kw
           INNER JOIN files AS f ON f.file_id = kw.file_id
     WHERE (f.file_id IN (SELECT file_id FROM places)
            OR f.place_id IN (SELECT file_id FROM places))
       AND f.flags & 3 <> 0
  )
SELECT ft.file_id, ft.keyw
  FROM keywtree AS ft
 WHERE ft.file_id IN (SELECT file_id FROM matching_items
                      UNION
                      SELECT an.ancestor_id
                        FROM ancestors AS an
                             INNER JOIN matching_items AS mi ON an.file_id = mi.file_id)
   AND ft.file_id NOT IN (SELECT file_id FROM root_id)
)SQL";

/// The id of the root row.
inline constexpr const char* kKeywordRootSql = R"SQL(
SELECT file_id
  FROM files
 WHERE name = '<keywords>'
)SQL";

/// One keyword row by name below a parent (":keyw_name", ":parentid").
inline constexpr const char* kChildKeywordByNameSql = R"SQL(
SELECT f.file_id
  FROM files AS f
 WHERE f.name = :keyw_name
   AND f.parent_id = :parentid
   AND f.file_type = str2fourcc('keyw')
)SQL";

using KeywordByIdQuery = std::function<Keyword(std::int32_t id, std::error_code& ec)>;

/// Prepares and caches kKeywordPathByIdSql unless cached, and answers
/// keywordById over \p db (held by pointer: \p db must outlive the result).
/// A preparation failure leaves its error in \p ec and gives an empty
/// function.
KeywordByIdQuery makeKeywordQueries(quorvan::database::Database& db, std::error_code& ec);

/// {id, its path, false}; the empty Keyword when the row is no keyword (or
/// the root's chain is broken) or the query fails.
Keyword keywordById(quorvan::database::Database& db, std::int32_t id, std::error_code& ec);

/// The row of the path (pieces trimmed; the empty path is the root), 0 when
/// there is none. Query errors but an interruption are logged on "dev".
std::int32_t keywordIdForPath(quorvan::database::Database& db, const std::string& path,
                              std::error_code& ec);

/// Every keyword assigned to a visible file in a place, with its ancestors;
/// empty on any failure.
std::vector<Keyword> keywordsInUse(quorvan::database::Database& db, std::error_code& ec);

} // namespace quorvan::vesk_library

#endif // QUORVAN_VESK_LIBRARY_KEYWORDQUERIES_H
