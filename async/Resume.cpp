#include "async/Resume.h"

#include <QMetaObject>

#include <memory>

namespace korvane {

namespace detail {

QObject *threadAnchor()
{
    // One anchor per thread, destroyed with the thread (in that thread).
    thread_local std::unique_ptr<QObject> anchor;
    if (!anchor) {
        anchor = std::make_unique<QObject>();
        anchor->setObjectName(QStringLiteral("korvane-resume-anchor"));
    }
    return anchor.get();
}

void post(const QPointer<QObject> &anchor, std::function<void()> fn)
{
    if (anchor.isNull())
        return;
    QMetaObject::invokeMethod(anchor.data(), std::move(fn), Qt::QueuedConnection);
}

} // namespace detail

bool ResumePoint::schedule(bool destroyFrame) const
{
    if (!m_fired || m_fired->exchange(true))
        return false;
    detail::post(m_anchor, [handle = m_handle, guard = m_guard, context = m_context,
                            hasContext = m_hasContext, destroyFrame]() {
        if (!guard->alive)
            return;
        if (destroyFrame || (hasContext && context.isNull()))
            handle.destroy();
        else
            handle.resume();
    });
    return true;
}

} // namespace korvane
