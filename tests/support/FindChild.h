#pragma once
// Window tests find their controls by object name, as a user finds them by caption.

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace pt::test {

/// The child of the given type and object name; a control that is not there ends the test run with its name,
/// since every later step would only fail on a null pointer.
template <typename T> T* child(const QObject& parent, const char* name) {
    auto* c = parent.findChild<T*>(QString::fromLatin1(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}

} // namespace pt::test
