#pragma once
// One change of the side file: read once, changed in memory, written once inside the operation's transaction.

#include "settings/IniDocument.h"
#include "store/PrinterStore.h"

namespace pt {

/// Reads bd.ini as committed at construction (a damaged file is refused by name, never taken for an empty one);
/// save() writes the changed document inside the operation's StoreTransaction, whose rollback puts the file back.
class SideFileChange {
public:
    explicit SideFileChange(PrinterStore& store);

    IniDocument& doc() { return m_doc; }
    const IniDocument& doc() const { return m_doc; }
    /// Writes the changed document (the database copy and the file); raises and changes nothing when refused.
    void save();

private:
    PrinterStore& m_store;
    IniDocument m_doc;
};

} // namespace pt
