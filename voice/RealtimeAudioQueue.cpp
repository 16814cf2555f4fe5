#include "voice/RealtimeAudioQueue.h"

#include "voice/RealtimeProtocol.h"

#include <QMetaObject>

namespace korvane {

RealtimeAudioQueue::RealtimeAudioQueue(const QString &label, std::shared_ptr<const RealtimeAudioFlags> flags,
                                       QObject *receiver, Deliver deliver)
    : m_worker(std::make_unique<QObject>()), m_flags(std::move(flags)), m_receiver(receiver),
      m_deliver(std::move(deliver))
{
    m_thread.setObjectName(label);
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

RealtimeAudioQueue::~RealtimeAudioQueue()
{
    m_thread.quit();
    m_thread.wait();
    // The worker has no events left; it is destroyed here, on the owning thread, after its own
    // thread has ended.
    m_worker.reset();
}

QString RealtimeAudioQueue::label() const
{
    return m_thread.objectName();
}

void RealtimeAudioQueue::beginStream(quint64 stream, std::shared_ptr<AudioConverter> converter)
{
    QMetaObject::invokeMethod(m_worker.get(), [this, stream, converter = std::move(converter)]() mutable {
        m_stream = stream;
        m_converter = std::move(converter);
    }, Qt::QueuedConnection);
}

void RealtimeAudioQueue::enqueue(quint64 stream, AudioBlock block)
{
    QMetaObject::invokeMethod(m_worker.get(), [this, stream, block = std::move(block)]() {
        if (stream != m_stream || !m_converter || !m_flags->allowsSending())
            return;
        const QByteArray pcm = m_converter->convert(block.data);
        if (pcm.isEmpty())
            return;
        QByteArray event = RealtimeProtocol::audioAppendText(pcm);
        QMetaObject::invokeMethod(m_receiver, [deliver = m_deliver, stream, event = std::move(event)]() {
            deliver(stream, event);
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

void RealtimeAudioQueue::drain()
{
    QMetaObject::invokeMethod(m_worker.get(), []() {}, Qt::BlockingQueuedConnection);
}

} // namespace korvane
