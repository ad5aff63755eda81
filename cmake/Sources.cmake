# Sources of the library that holds everything but main.
set(SENTROX_SOURCES
  common/vl/Clock.cpp
  common/vl/log/FileSink.cpp
  common/vl/log/LineFormat.cpp
  common/vl/log/Record.cpp
  common/vl/log/Sink.cpp
  common/vl/log/SinkList.cpp
  Source/FirmwareUpdaterApp.cpp
  Source/LogSetup.cpp
  Source/MainComponent.cpp
  Source/Product.cpp
  Source/ProductConfig.cpp
  Source/TaskLink.cpp
  Source/look/Theme.cpp
  Source/TaskThread.cpp
  Source/state/CoreStates.cpp
)
