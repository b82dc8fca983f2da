#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <memory>

class SerialWorker;

// Carries out file writes on a thread of its own, one after another in the
// order they were queued, and reports each on the owner's thread in that
// same order: a write's `done` never runs before every write queued earlier
// has finished and reported. Whatever shares one writer shares one order on
// disk.
class OrderedWriter : public QObject {
    Q_OBJECT
public:
    using Job = std::function<void()>;  // runs on the writer thread
    using Done = std::function<void()>; // runs on the owner's thread

    explicit OrderedWriter(QObject *parent = nullptr);
    // Finishes every queued write; reports none of them.
    ~OrderedWriter() override;

    void queue(Job job, Done done = {});
    // `done` runs once every write queued so far has reported; at once when
    // none is pending.
    void after(Done done);
    // Returns once every queued write is on disk (or failed), without
    // reporting any.
    void waitWritten();
    // Returns once every queued write finished and has reported.
    void finish();
    bool pending() const { return !m_queue.empty(); }

private:
    struct Entry;
    void report();

    std::deque<std::shared_ptr<Entry>> m_queue;
    std::unique_ptr<SerialWorker> m_worker; // started with the first write
};
