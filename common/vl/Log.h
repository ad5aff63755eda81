#pragma once

#include "vl/log/FileSink.h"
#include "vl/log/Level.h"
#include "vl/log/LineFormat.h"
#include "vl/log/Logger.h"
#include "vl/log/SinkList.h"
#include "vl/log/StreamSink.h"
