#pragma once
// A value that views watch: they connect to changed() and read value() again. set() tells
// listeners only of a real change; publish() tells them every time (a fetch that brings the
// same list again still says that it has come). UI thread only.

#include <QObject>

#include <utility>

namespace kavarin {

// The signal half, so that a template can carry it (moc does not handle templates).
class Observable : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void changed();
};

template <typename T>
class ObservableValue : public Observable {
public:
    explicit ObservableValue(T initial = T{}, QObject* parent = nullptr) : Observable(parent), value_(std::move(initial)) {}

    const T& value() const { return value_; }

    void set(T value)
    {
        if (value == value_)
            return;
        publish(std::move(value));
    }

    void publish(T value)
    {
        value_ = std::move(value);
        emit changed();
    }

private:
    T value_;
};

}  // namespace kavarin
