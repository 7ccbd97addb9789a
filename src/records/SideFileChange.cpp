/*
 * Holds one loaded copy of the side file, which save() writes back.
 */
#include "records/SideFileChange.h"

namespace pt {

SideFileChange::SideFileChange(PrinterStore& store) : m_store(store), m_doc(store.loadSideFile()) {}

void SideFileChange::save() {
    m_store.committedSideFile().write(m_doc);
}

} // namespace pt
