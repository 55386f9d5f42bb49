#pragma once
// Progress arithmetic of the update downloads, in 64-bit integers so that
// packages above 2 GiB give the right figures.
#include <QtGlobal>

// Total shown for a file list: its byte total plus a tenth for the check
// that follows the download.
inline qint64 fileListProgressTotal(qint64 totalSize)
{
    return static_cast<qint64>(static_cast<double>(totalSize) * 0.1 + static_cast<double>(totalSize));
}

// Progress of the check thread: from 90 % to 100 % of the bar.
inline qint64 checkProgressValue(qint64 bytesChecked, qint64 bytesTotal)
{
    return static_cast<qint64>(static_cast<double>(bytesTotal) * 0.9 + static_cast<double>(bytesChecked) * 0.1);
}

// cur of total in thousandths, clamped to 0..1000; 0 for total <= 0.
inline int progressPermille(qint64 cur, qint64 total)
{
    if (total <= 0 || cur <= 0)
        return 0;
    if (cur >= total)
        return 1000;
    // cur < total here; splitting avoids overflowing cur * 1000.
    const qint64 whole = cur / total;
    const qint64 rest = cur % total;
    const qint64 part = (total > (qint64(1) << 52)) ? static_cast<qint64>(static_cast<double>(rest) * 1000.0 / static_cast<double>(total))
                                                    : rest * 1000 / total;
    return static_cast<int>(whole * 1000 + part);
}

// cur of total in whole percent (64-bit integer arithmetic); 0 for total <= 0.
inline qint64 progressPercent(qint64 cur, qint64 total)
{
    if (total <= 0)
        return 0;
    if (cur > qint64(0x7fffffffffffffffLL / 100))
        return static_cast<qint64>(static_cast<double>(cur) * 100.0 / static_cast<double>(total));
    return cur * 100 / total;
}
