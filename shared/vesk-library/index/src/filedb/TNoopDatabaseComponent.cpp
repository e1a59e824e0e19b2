/*
 * Empty hooks: opening, creating, registering statements for and closing the database do nothing
 * here.
 */
#include "quorvan/vesk_library/TNoopDatabaseComponent.h"

void TNoopDatabaseComponent::DidOpenReadOnly() {}
void TNoopDatabaseComponent::DidOpenWritable() {}
void TNoopDatabaseComponent::RegisterStatements() {}
void TNoopDatabaseComponent::DidCreate() {}
void TNoopDatabaseComponent::WillClose() {}
