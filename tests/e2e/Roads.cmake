# The real program through every road of its workflow in the simulator, one test a road (Road.sh). They
# share the machine-wide single-instance lock with the other program tests. The slow roads wait out the
# workflow's longest windows in real time and are left out of the default run.
set(e2e_roads
  Sentrox30Updated Sentrox60Updated TovikByHand E001NothingAttached E001ModuleSilent E002SilentControlPort
  E003Retry E006Retry E007Quit ManualFallback DriverInstalled E005AfterSwitchedOffWindow ClosedDuringModuleWrite)
set(e2e_slow_roads E005AfterDfuWindow E004AfterDriverScans)
# Faults injected into the roads: the device and its ports, then the tools, then the files and the disk.
set(e2e_device_fault_roads)
set(e2e_tool_fault_roads)
set(e2e_file_fault_roads)

foreach(road IN LISTS e2e_roads e2e_device_fault_roads e2e_tool_fault_roads e2e_file_fault_roads e2e_slow_roads)
  add_test(NAME E2E.${road}
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/Road.sh" ${road} $<TARGET_FILE:SentroxFirmwareUpdater>
      $<TARGET_FILE:sentrox-simulator> $<TARGET_FILE:find-button> $<TARGET_FILE:close-window>)
  set_tests_properties(E2E.${road} PROPERTIES RESOURCE_LOCK app_instance LABELS "e2e" TIMEOUT 180)
endforeach()

foreach(road IN LISTS e2e_slow_roads)
  set_tests_properties(E2E.${road} PROPERTIES LABELS "e2e;slow" TIMEOUT 400)
endforeach()
