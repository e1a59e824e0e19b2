//===- quorvan/vesk_library/FileDbSchema.h - Library database schema -*- C++ -*-===//
//
// The SQL of the library database "files.db": the stored schema, run once
// when a file is created (after the version table and the page size), and
// the temporary objects that every connection makes again after opening.
// The full-text table needs the tokenizer "QuorvanTokenizer" and the schema
// needs nothing else registered.
//
// Thread-safety: constants only.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_FILEDBSCHEMA_H
#define QUORVAN_VESK_LIBRARY_FILEDBSCHEMA_H

/// Every stored table and named index, in creation order (one multi-statement
/// text).
extern const char kFileDbSchemaSql[];

/// The temporary objects, one text per execution, in this order: the view
/// "roots"; the table "unavail_places" with the view "used_places"; the table
/// "userkeywords".
extern const char kFileDbRootsViewSql[];
extern const char kFileDbUnavailablePlacesSql[];
extern const char kFileDbUserKeywordsSql[];

#endif // QUORVAN_VESK_LIBRARY_FILEDBSCHEMA_H
