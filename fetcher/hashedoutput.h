#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QIODevice>

// A write-only device that hands every byte to another device and keeps the SHA-256 of
// the bytes that device took, so that a stored file's hash comes from writing it, not
// from reading it back.
class HashedOutput : public QIODevice
{
public:
    // target must stay open and outlive this device; this one opens itself write-only.
    explicit HashedOutput(QIODevice* target);

    // The SHA-256 of everything the target took so far (32 bytes).
    QByteArray sha256() const { return m_hash.result(); }
    // Adds bytes written to the target past this device (the target took them all).
    void addWritten(const QByteArray& bytes) { m_hash.addData(bytes); }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    QIODevice* m_target;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
};
