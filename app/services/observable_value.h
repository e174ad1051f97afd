#pragma once
// A value that views watch: they connect to changed() and read value() again. Listeners
// hear only of real changes, so setting the value it already holds notifies nobody.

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
        value_ = std::move(value);
        emit changed();
    }

private:
    T value_;
};

}  // namespace kavarin
