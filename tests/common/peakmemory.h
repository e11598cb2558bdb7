#pragma once

#include <QtGlobal>

// How far this process's resident memory rose at its peak (VmHWM) since the meter was made.
// Making a meter starts a fresh peak measurement.
class PeakMemory
{
public:
    PeakMemory();

    qint64 growthKiB() const;
    qint64 growthMiB() const { return growthKiB() / 1024; }

    // Under AddressSanitizer most of the memory is the sanitizer's own (shadow, quarantine),
    // so a bound on growth only means something in a plain build.
    static bool isMeaningful();

private:
    qint64 m_baseKiB = 0;
};

// Checks a growth bound where it means something.
#define QUORVEL_VERIFY_GROWTH_BELOW_MIB(meter, mib)                                                  \
    do {                                                                                         \
        if (PeakMemory::isMeaningful())                                                          \
            QVERIFY2((meter).growthMiB() < (mib),                                                \
                     qPrintable(QStringLiteral("%1 MiB more at the peak").arg((meter).growthMiB()))); \
    } while (false)
