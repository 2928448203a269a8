; The players' installer: per user, no administrator rights, into
; %LOCALAPPDATA%\Programs\Velmora, where the launcher can replace itself.
; Built by scripts/windows/installateur/construire-installateur, which gives:
;   VERSION   the project's version (x.y.z)
;   LAUNCHER  CONSOLE   the two programs to ship (signed when the build signs)
;   ICONE     the emblem's .ico      IMAGE  the welcome page's picture (.bmp)
;   EDITEUR   the publisher's name   SORTIE the installer to write
;   SIGNER    (optional) a command that signs the file named %1 in place
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true
ManifestSupportedOS {8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}
CRCCheck force

!ifdef SIGNER
  !finalize '${SIGNER} "%1"' = 0
  !uninstfinalize '${SIGNER} "%1"' = 0
!endif

!define NOM "Velmora Online"
!define CLE_DESINSTALLATION "Software\Microsoft\Windows\CurrentVersion\Uninstall\VelmoraOnline"
!define CLE_CHOIX "Software\Velmora Online\Installation"
!define LAUNCHER_EXE "velmora-launcher.exe"
!define CONSOLE_EXE "velmora-maj-console.exe"
!define DESINSTALLEUR "desinstaller-velmora.exe"

Name "${NOM}"
OutFile "${SORTIE}"
InstallDir "$LOCALAPPDATA\Programs\Velmora"
; An installation over a previous one goes where that one is.
InstallDirRegKey HKCU "${CLE_DESINSTALLATION}" "InstallLocation"
BrandingText "${NOM} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${NOM}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${NOM} – installation"
VIAddVersionKey /LANG=0 "CompanyName" "${EDITEUR}"
VIAddVersionKey /LANG=0 "LegalCopyright" "© 2026 ${EDITEUR}"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!define MUI_ICON "${ICONE}"
!define MUI_UNICON "${ICONE}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${IMAGE}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${IMAGE}"
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!define MUI_WELCOMEPAGE_TEXT "$(TexteAccueil)"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "$(TexteLancer)"
!define MUI_FINISHPAGE_RUN_FUNCTION LancerLauncher
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first is the one for a system in neither language.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "French"

LangString TexteAccueil ${LANG_FRENCH} "Cet assistant installe le launcher de ${NOM} ${VERSION} pour vous, dans votre dossier personnel, sans droits d'administrateur.$\r$\n$\r$\nLe launcher installe ensuite le jeu et le tient à jour.$\r$\n$\r$\nCliquez sur Suivant pour continuer."
LangString TexteAccueil ${LANG_ENGLISH} "This wizard installs the ${NOM} ${VERSION} launcher for you, in your own folder, without administrator rights.$\r$\n$\r$\nThe launcher then installs the game and keeps it up to date.$\r$\n$\r$\nClick Next to continue."
LangString TexteLancer ${LANG_FRENCH} "Lancer ${NOM}"
LangString TexteLancer ${LANG_ENGLISH} "Start ${NOM}"
LangString SectionProgramme ${LANG_FRENCH} "${NOM} (launcher)"
LangString SectionProgramme ${LANG_ENGLISH} "${NOM} (launcher)"
LangString SectionBureau ${LANG_FRENCH} "Raccourci sur le bureau"
LangString SectionBureau ${LANG_ENGLISH} "Desktop shortcut"
LangString LauncherOuvert ${LANG_FRENCH} "Le launcher ${NOM} est ouvert. Fermez-le, puis cliquez sur Réessayer."
LangString LauncherOuvert ${LANG_ENGLISH} "The ${NOM} launcher is open. Close it, then click Retry."
LangString EchecCopie ${LANG_FRENCH} "Impossible d'écrire les fichiers dans $INSTDIR. Rien n'a été modifié."
LangString EchecCopie ${LANG_ENGLISH} "The files could not be written to $INSTDIR. Nothing was changed."
LangString QuestionDonnees ${LANG_FRENCH} "Supprimer aussi le jeu et les données du launcher ($LOCALAPPDATA\Velmora) ?$\r$\n$\r$\nNon : ils sont gardés pour une prochaine installation."
LangString QuestionDonnees ${LANG_ENGLISH} "Also remove the game and the launcher's data ($LOCALAPPDATA\Velmora)?$\r$\n$\r$\nNo: they are kept for a later installation."

; Refuses while a launcher runs: it holds this mutex for its whole life,
; and its executable cannot be replaced under it.
!macro VERIFIER_LAUNCHER_FERME PREFIXE
Function ${PREFIXE}VerifierLauncherFerme
  Push $0
  boucle:
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Local\VelmoraLauncher") p .r0'
    ${If} $0 P<> 0
      System::Call 'kernel32::CloseHandle(p r0)'
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(LauncherOuvert)" /SD IDCANCEL IDRETRY boucle
      SetErrorLevel 3
      Quit
    ${EndIf}
  Pop $0
FunctionEnd
!macroend
!insertmacro VERIFIER_LAUNCHER_FERME ""
!insertmacro VERIFIER_LAUNCHER_FERME "un."

; Replaces (or creates) a file in one step: the old one stays whole until then.
!macro REMPLACER DE VERS
  System::Call 'kernel32::MoveFileExW(w "${DE}", w "${VERS}", i 1) i .r0'
  ${If} $0 = 0
    SetErrors
  ${EndIf}
!macroend

Section "!$(SectionProgramme)" SectionProgramme
  SectionIn RO
  Call VerifierLauncherFerme
  ; Everything is written aside first: a failure leaves the previous
  ; installation (or nothing) as it was.
  StrCpy $1 "$INSTDIR\.installation"
  RMDir /r "$1"
  SetOverwrite try
  ClearErrors
  CreateDirectory "$1"
  SetOutPath "$1"
  File "/oname=${LAUNCHER_EXE}" "${LAUNCHER}"
  File "/oname=${CONSOLE_EXE}" "${CONSOLE}"
  WriteUninstaller "$1\${DESINSTALLEUR}"
  ${If} ${Errors}
    SetOutPath "$TEMP"
    RMDir /r "$1"
    RMDir "$INSTDIR"
    MessageBox MB_OK|MB_ICONSTOP "$(EchecCopie)" /SD IDOK
    SetErrorLevel 4
    Quit
  ${EndIf}
  ClearErrors
  !insertmacro REMPLACER "$1\${LAUNCHER_EXE}" "$INSTDIR\${LAUNCHER_EXE}"
  !insertmacro REMPLACER "$1\${CONSOLE_EXE}" "$INSTDIR\${CONSOLE_EXE}"
  !insertmacro REMPLACER "$1\${DESINSTALLEUR}" "$INSTDIR\${DESINSTALLEUR}"
  SetOutPath "$INSTDIR"
  RMDir /r "$1"
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "$(EchecCopie)" /SD IDOK
    SetErrorLevel 4
    Quit
  ${EndIf}

  CreateShortcut "$SMPROGRAMS\${NOM}.lnk" "$INSTDIR\${LAUNCHER_EXE}" "" "$INSTDIR\${LAUNCHER_EXE}" 0
  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "DisplayName" "${NOM}"
  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "DisplayIcon" "$INSTDIR\${LAUNCHER_EXE},0"
  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "Publisher" "${EDITEUR}"
  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "UninstallString" '"$INSTDIR\${DESINSTALLEUR}"'
  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "QuietUninstallString" '"$INSTDIR\${DESINSTALLEUR}" /S'
  WriteRegDWORD HKCU "${CLE_DESINSTALLATION}" "NoModify" 1
  WriteRegDWORD HKCU "${CLE_DESINSTALLATION}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $2 $3
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${CLE_DESINSTALLATION}" "EstimatedSize" "$0"
SectionEnd

Section "$(SectionBureau)" SectionBureau
  CreateShortcut "$DESKTOP\${NOM}.lnk" "$INSTDIR\${LAUNCHER_EXE}" "" "$INSTDIR\${LAUNCHER_EXE}" 0
SectionEnd

; The desktop choice is kept for the next installation over this one.
Section "-choix"
  ${If} ${SectionIsSelected} ${SectionBureau}
    WriteRegDWORD HKCU "${CLE_CHOIX}" "RaccourciBureau" 1
  ${Else}
    Delete "$DESKTOP\${NOM}.lnk"
    WriteRegDWORD HKCU "${CLE_CHOIX}" "RaccourciBureau" 0
  ${EndIf}
SectionEnd

Function .onInit
  ; A previous "no desktop shortcut", or /PASDEBUREAU on the command line.
  ClearErrors
  ReadRegDWORD $0 HKCU "${CLE_CHOIX}" "RaccourciBureau"
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/PASDEBUREAU" $2
  ${IfNot} ${Errors}
    StrCpy $0 0
  ${EndIf}
  ${If} $0 == "0"
    !insertmacro UnselectSection ${SectionBureau}
  ${EndIf}
  Call VerifierLauncherFerme
FunctionEnd

Function LancerLauncher
  Exec '"$INSTDIR\${LAUNCHER_EXE}"'
FunctionEnd

Function un.onInit
  Call un.VerifierLauncherFerme
FunctionEnd

Section "Uninstall"
  Delete "$INSTDIR\${LAUNCHER_EXE}"
  Delete "$INSTDIR\velmora-launcher.old.exe"
  Delete "$INSTDIR\velmora-launcher.nouveau.exe"
  Delete "$INSTDIR\${CONSOLE_EXE}"
  Delete "$INSTDIR\${DESINSTALLEUR}"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${NOM}.lnk"
  Delete "$DESKTOP\${NOM}.lnk"
  DeleteRegKey HKCU "${CLE_DESINSTALLATION}"
  DeleteRegKey HKCU "${CLE_CHOIX}"
  DeleteRegKey /ifempty HKCU "Software\Velmora Online"
  ; A player may reinstall: the game and the data stay unless asked.
  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "$(QuestionDonnees)" /SD IDNO IDNO fin
    RMDir /r "$LOCALAPPDATA\Velmora"
  fin:
SectionEnd
