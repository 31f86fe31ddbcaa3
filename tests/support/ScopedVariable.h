#pragma once

#include <QByteArray>
#include <optional>
#include <qglobal.h>

namespace FerrowTest {

// One variable of this process's environment set for the life of the object, then put back as it was.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QByteArray& value) : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name))
            m_was = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (m_was)
            qputenv(m_name, *m_was);
        else
            qunsetenv(m_name);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<QByteArray> m_was;
};

} // namespace FerrowTest
