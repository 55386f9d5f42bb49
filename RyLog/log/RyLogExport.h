#pragma once
#include <QtCore/qglobal.h>

#if defined(RYLOG_LIBRARY)
#define RYLOG_EXPORT Q_DECL_EXPORT
#else
#define RYLOG_EXPORT Q_DECL_IMPORT
#endif
