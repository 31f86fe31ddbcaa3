#pragma once

#include <cstdint>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace FerrowTest {

// For the life of the scope, the calling thread reads and enters folders as any user does: the
// suite may run as root, whom no file mode stops, so root's override of file modes is set down (and
// taken up again at the end). Capabilities are a thread's own: only this thread is bound.
class NoRootAccess {
public:
    NoRootAccess()
    {
        if (::geteuid() != 0 || !get(m_old))
            return;
        __user_cap_data_struct lowered[2] = {m_old[0], m_old[1]};
        lowered[0].effective &= ~(bit(CAP_DAC_OVERRIDE) | bit(CAP_DAC_READ_SEARCH));
        m_lowered = set(lowered);
    }
    ~NoRootAccess()
    {
        if (m_lowered)
            set(m_old);
    }
    NoRootAccess(const NoRootAccess&) = delete;
    NoRootAccess& operator=(const NoRootAccess&) = delete;

private:
    static std::uint32_t bit(int capability) { return std::uint32_t(1) << capability; }
    static bool get(__user_cap_data_struct (&data)[2])
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &header, data) == 0;
    }
    static bool set(__user_cap_data_struct (&data)[2])
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    __user_cap_data_struct m_old[2]{};
    bool m_lowered = false;
};

} // namespace FerrowTest
