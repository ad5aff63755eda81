# Sources of the library that holds everything but main, on every platform.
set(SENTROX_SOURCES
  common/vl/Clock.cpp
  common/vl/log/FileSink.cpp
  common/vl/log/LineFormat.cpp
  common/vl/log/Record.cpp
  common/vl/log/Sink.cpp
  common/vl/log/SinkList.cpp
  common/vl/serial/Error.cpp
  Source/AttachedModel.cpp
  Source/DeviceInfoEditView.cpp
  Source/FirmwareUpdaterApp.cpp
  Source/IdentifiedBoard.cpp
  Source/LogSetup.cpp
  Source/look/FontSetup.cpp
  Source/look/LookAndFeels.cpp
  Source/look/MessageToast.cpp
  Source/look/PictureDecoder.cpp
  Source/look/ResourceImage.cpp
  Source/look/Spinner.cpp
  Source/look/Theme.cpp
  Source/MainComponent.cpp
  Source/package/MissingFiles.cpp
  Source/PreparationView.cpp
  Source/Product.cpp
  Source/ProductConfig.cpp
  Source/ProductDetection.cpp
  Source/state/CdcStates.cpp
  Source/state/CoreStates.cpp
  Source/state/FailureKind.cpp
  Source/state/FwPrepStates.cpp
  Source/state/FwUpdateStates.cpp
  Source/state/OutcomeStates.cpp
  Source/state/VersionNumbers.cpp
  Source/TaskLink.cpp
  Source/TaskThread.cpp
  Source/UpdateView.cpp
  Source/ViewParts.cpp
  Source/wrapper/CdcPacket.cpp
  Source/wrapper/CdcWrapper.cpp
  Source/wrapper/DfuWrapper.cpp
  Source/wrapper/EspWrapper.cpp
  Source/wrapper/FlashTool.cpp
  Source/wrapper/OutputRule.cpp
  Source/wrapper/PnpQueries.cpp
  Source/wrapper/PortDiscovery.cpp
  Source/wrapper/Subprocess.cpp
  Source/wrapper/ToolFailure.cpp
  Source/wrapper/ToolOutputText.cpp
  Source/wrapper/ToolRunGate.cpp
  Source/wrapper/UsbDriverWrapper.cpp
  Source/wrapper/UsbPlace.cpp
)

# The platform layers under the device channels: udev, sysfs, /proc and the access rule on Linux; and the
# window's X events; the serial ports through libserialport.
set(SENTROX_LINUX_SOURCES
  common/vl/serial/Port.cpp
  Source/linux/InstanceLock_linux.cpp
  Source/linux/QuitSignal_linux.cpp
  Source/linux/XEventPump.cpp
  Source/rulehelper/AccessRule.cpp
  Source/wrapper/linux/DriverInstaller_linux.cpp
  Source/wrapper/linux/ProcessTree_linux.cpp
  Source/wrapper/linux/SysfsHex.cpp
  Source/wrapper/linux/TrustedPath_linux.cpp
  Source/wrapper/linux/UdevPnp_linux.cpp
  Source/wrapper/linux/UsbDescriptors.cpp
  Source/wrapper/linux/UsbDeviceList_linux.cpp
  Source/wrapper/linux/UsbPlace_linux.cpp
  Source/wrapper/linux/UsbTree_linux.cpp
)

# The Windows forms: the serial ports on Win32 and SetupAPI, the tree queries as PowerShell PnP scripts,
# the device list and the ports' places on SetupAPI, the process tree on the tool-help snapshot, the
# child's environment set around its start, the driver step with PnPUtil.
set(SENTROX_WINDOWS_SOURCES
  common/vl/serial/windows/Port_windows.cpp
  common/vl/windows/DeviceTree.cpp
  Source/wrapper/windows/DriverInstaller_windows.cpp
  Source/wrapper/windows/PowerShellPnp.cpp
  Source/wrapper/windows/ProcessTree_windows.cpp
  Source/wrapper/windows/StartEnvironment_windows.cpp
  Source/wrapper/windows/UsbDeviceList_windows.cpp
  Source/wrapper/windows/UsbPlace_windows.cpp
)
