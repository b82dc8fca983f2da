#include "messenger/OrderedWriter.h"

#include "messenger/SerialWorker.h"

#include <atomic>

struct OrderedWriter::Entry {
    Done done;
    // Set on the writer thread; read here only once it is true.
    std::atomic<bool> finished{false};
};

OrderedWriter::OrderedWriter(QObject *parent)
    : QObject(parent)
{
}

OrderedWriter::~OrderedWriter()
{
    // Joins the thread, so no report can arrive for an object that is gone.
    m_worker.reset();
}

void OrderedWriter::queue(Job job, Done done)
{
    auto entry = std::make_shared<Entry>();
    entry->done = std::move(done);
    m_queue.push_back(entry);
    if (!m_worker)
        m_worker = std::make_unique<SerialWorker>();
    m_worker->post([this, entry, job = std::move(job)] {
        if (job)
            job();
        entry->finished = true;
        QMetaObject::invokeMethod(this, &OrderedWriter::report, Qt::QueuedConnection);
    });
}

void OrderedWriter::after(Done done)
{
    if (m_queue.empty()) {
        if (done)
            done();
        return;
    }
    auto entry = std::make_shared<Entry>();
    entry->done = std::move(done);
    entry->finished = true;
    m_queue.push_back(entry);
}

void OrderedWriter::waitWritten()
{
    if (m_worker)
        m_worker->waitIdle();
}

void OrderedWriter::finish()
{
    waitWritten();
    report();
}

void OrderedWriter::report()
{
    while (!m_queue.empty() && m_queue.front()->finished) {
        const std::shared_ptr<Entry> entry = m_queue.front();
        m_queue.pop_front();
        // May queue further writes; they report after this one.
        if (entry->done)
            entry->done();
    }
}
