  ; The maker's NORVAX.dll in the system folder (the 64-bit one, not redirected) or anywhere
  ; on the search path: the simulated rack would shadow it, so it is left out.
  StrCpy $R9 ""
  ${DisableX64FSRedirection}
  IfFileExists "$SYSDIR\NORVAX.dll" 0 +2
    StrCpy $R9 "$SYSDIR\NORVAX.dll"
  ${EnableX64FSRedirection}
  SearchPath $R8 "NORVAX.dll"
  StrCmp $R8 "" +2
    StrCpy $R9 $R8
  StrCmp $R9 "" norvaxNoMakersDriver
    SectionSetFlags ${SimulatedRack} ${SF_RO}
    SectionSetText ${SimulatedRack} "Simulated rack (left out: NORVAX.dll is installed)"
  norvaxNoMakersDriver:
