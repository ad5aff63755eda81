# The real program through every road of its workflow in the simulator, one test a road (Road.sh), each with
# the program's one-instance lock to itself (tests/support/program-test.sh), so that they run side by side.
# The slow roads wait out the workflow's longest windows in real time.
set(e2e_roads
  Sentrox30Updated Sentrox60Updated TovikByHand E001NothingAttached E001ModuleSilent E001NoControlPort
  E002SilentControlPort
  E003Retry E006Retry E007Quit ManualFallback DriverInstalled DriverInstalledAfterAuthentication
  E004AuthenticationDeclined E005AfterSwitchedOffWindow ClosedDuringModuleWrite
  Sentrox30UpdatedWithEsptool5 SwappedBeforeTheModuleWrite ClosedDuringDfuWrite RecoveredFromDfuMode
  OnlyTheDetectedBoardWritten ClosedWhileTheBoardRestarts)
set(e2e_slow_roads E005AfterDfuWindow E004AfterDriverScans E003AfterHungWrite)
# Faults injected into the roads: the device and its ports, then the tools, then the files and the disk.
set(e2e_device_fault_roads
  UnpluggedDuringModuleWrite UnpluggedDuringDfuWrite ControlPortGoneDuringVersionQuery ControlPortGoneDuringDfuCommand
  DfuErrorStatus DfuWrongIdentity E006OldFirmwareAfterTheWrite)
set(e2e_tool_fault_roads FloodedToolOutput E001EsptoolMissing E005DfuUtilMissing)
set(e2e_file_fault_roads
  MalformedVersionFiles HugeVersionFilesUpdated E001WithoutImages LogFileIsAFolder DocumentsIsAFile)

foreach(road IN LISTS e2e_roads e2e_device_fault_roads e2e_tool_fault_roads e2e_file_fault_roads e2e_slow_roads)
  add_test(NAME E2E.${road}
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/Road.sh" ${road} $<TARGET_FILE:SentroxFirmwareUpdater>
      $<TARGET_FILE:sentrox-simulator> $<TARGET_FILE:find-button> $<TARGET_FILE:close-window>)
  set_tests_properties(E2E.${road} PROPERTIES LABELS "e2e" TIMEOUT 180)
endforeach()

foreach(road IN LISTS e2e_slow_roads)
  # Started first: they mostly wait, and the other tests run beside them.
  set_tests_properties(E2E.${road} PROPERTIES LABELS "e2e;slow" TIMEOUT 400 COST 10000)
endforeach()
