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

; The game folder of launcher.json when it lies outside the data folder, as
; the console tool names it; empty when there is none.
Var JeuDeplace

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
LangString EchecRemise ${LANG_FRENCH} "Impossible d'écrire les fichiers dans $INSTDIR, et les fichiers précédents n'ont pas tous pu être remis en place (ils sont dans $INSTDIR\.installation). Relancez l'installation."
LangString EchecRemise ${LANG_ENGLISH} "The files could not be written to $INSTDIR, and the previous files could not all be put back (they are in $INSTDIR\.installation). Run the installation again."
LangString ConsoleOuverte ${LANG_FRENCH} "L'outil de mise à jour en console de ${NOM} est ouvert. Fermez-le, puis cliquez sur Réessayer."
LangString ConsoleOuverte ${LANG_ENGLISH} "The ${NOM} console update tool is open. Close it, then click Retry."
LangString QuestionDonnees ${LANG_FRENCH} "Supprimer aussi vos données ?$\r$\n$\r$\n- le jeu et les données du launcher : $LOCALAPPDATA\Velmora$\r$\n- la session enregistrée dans le Gestionnaire d'identification de Windows : Velmora/session$\r$\n$\r$\nNon : ils sont gardés pour une prochaine installation."
LangString QuestionDonnees ${LANG_ENGLISH} "Also remove your data?$\r$\n$\r$\n- the game and the launcher's data: $LOCALAPPDATA\Velmora$\r$\n- the session stored in the Windows Credential Manager: Velmora/session$\r$\n$\r$\nNo: they are kept for a later installation."
LangString QuestionJeuDeplace ${LANG_FRENCH} "Le jeu est installé hors de ce dossier, dans :$\r$\n$JeuDeplace$\r$\n$\r$\nLe supprimer aussi ? Seuls les fichiers du jeu y sont supprimés ; vos autres fichiers restent.$\r$\n$\r$\nNon : le jeu est gardé."
LangString QuestionJeuDeplace ${LANG_ENGLISH} "The game is installed outside that folder, in:$\r$\n$JeuDeplace$\r$\n$\r$\nRemove it too? Only the game's files are removed there; your other files stay.$\r$\n$\r$\nNo: the game is kept."
LangString DonneesNonSupprimees ${LANG_FRENCH} "Une partie de vos données n'a pas pu être supprimée ($LOCALAPPDATA\Velmora). Fermez le jeu s'il est ouvert, puis supprimez ce dossier vous-même."
LangString DonneesNonSupprimees ${LANG_ENGLISH} "Part of your data could not be removed ($LOCALAPPDATA\Velmora). Close the game if it is open, then remove that folder yourself."

; Refuses while a launcher or the console tool runs: each holds its mutex
; for its whole life, and its executable cannot be replaced under it.
!macro VERIFIER_LAUNCHER_FERME PREFIXE
Function ${PREFIXE}VerifierLauncherFerme
  Push $0
  launcher:
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Local\VelmoraLauncher") p .r0'
    ${If} $0 P<> 0
      System::Call 'kernel32::CloseHandle(p r0)'
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(LauncherOuvert)" /SD IDCANCEL IDRETRY launcher
      SetErrorLevel 3
      Quit
    ${EndIf}
  console:
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Local\VelmoraMajConsole") p .r0'
    ${If} $0 P<> 0
      System::Call 'kernel32::CloseHandle(p r0)'
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(ConsoleOuverte)" /SD IDCANCEL IDRETRY console
      SetErrorLevel 3
      Quit
    ${EndIf}
  Pop $0
FunctionEnd
!macroend
!insertmacro VERIFIER_LAUNCHER_FERME ""
!insertmacro VERIFIER_LAUNCHER_FERME "un."

; Moves $R0 to $R1 in one step, replacing it, tried again for five seconds:
; an antivirus scanning a fresh executable holds it for a moment. $0 is 1
; when done, 0 when not.
Function Deplacer
  Push $R9
  StrCpy $R9 0
  essai:
    System::Call 'kernel32::MoveFileExW(w R0, w R1, i 1) i .r0'
    ${If} $0 <> 0
      StrCpy $0 1
    ${ElseIf} $R9 < 10
      IntOp $R9 $R9 + 1
      Sleep 500
      Goto essai
    ${Else}
      StrCpy $0 0
    ${EndIf}
  Pop $R9
FunctionEnd

; One program of $1 into $INSTDIR, the previous one kept aside in $1 until
; the end. $6 becomes 1 on a failure (the previous one is then back), $5
; counts the programs swapped, $7 becomes 1 when a previous one could not be
; put back.
!macro ECHANGER NOM
  ${If} $6 == 0
    ${If} ${FileExists} "$INSTDIR\${NOM}"
      StrCpy $R0 "$INSTDIR\${NOM}"
      StrCpy $R1 "$1\${NOM}.ancien"
      Call Deplacer
      ${If} $0 == 0
        StrCpy $6 1
      ${EndIf}
    ${EndIf}
    ${If} $6 == 0
      StrCpy $R0 "$1\${NOM}"
      StrCpy $R1 "$INSTDIR\${NOM}"
      Call Deplacer
      ${If} $0 == 0
        StrCpy $6 1
        !insertmacro REMETTRE "${NOM}"
      ${Else}
        IntOp $5 $5 + 1
      ${EndIf}
    ${EndIf}
  ${EndIf}
!macroend

; Puts back the previous program, or removes the new one where there was none.
!macro REMETTRE NOM
  ${If} ${FileExists} "$1\${NOM}.ancien"
    StrCpy $R0 "$1\${NOM}.ancien"
    StrCpy $R1 "$INSTDIR\${NOM}"
    Call Deplacer
    ${If} $0 == 0
      StrCpy $7 1
    ${EndIf}
  ${Else}
    ClearErrors
    Delete "$INSTDIR\${NOM}"
    ${If} ${Errors}
      StrCpy $7 1
    ${EndIf}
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
  ; All or nothing: a program that cannot be swapped puts back the ones
  ; swapped before it.
  StrCpy $5 0
  StrCpy $6 0
  StrCpy $7 0
  !insertmacro ECHANGER "${LAUNCHER_EXE}"
  !insertmacro ECHANGER "${CONSOLE_EXE}"
  !insertmacro ECHANGER "${DESINSTALLEUR}"
  ${If} $6 == 1
    ${If} $5 >= 2
      !insertmacro REMETTRE "${CONSOLE_EXE}"
    ${EndIf}
    ${If} $5 >= 1
      !insertmacro REMETTRE "${LAUNCHER_EXE}"
    ${EndIf}
    SetOutPath "$TEMP"
    ${If} $7 == 1
      MessageBox MB_OK|MB_ICONSTOP "$(EchecRemise)" /SD IDOK
      SetErrorLevel 5
      Quit
    ${EndIf}
    RMDir /r "$1"
    RMDir "$INSTDIR"
    MessageBox MB_OK|MB_ICONSTOP "$(EchecCopie)" /SD IDOK
    SetErrorLevel 4
    Quit
  ${EndIf}
  SetOutPath "$INSTDIR"
  RMDir /r "$1"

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

Function un.LireJeuDeplace
  StrCpy $JeuDeplace ""
  GetTempFileName $R2
  nsExec::Exec '"$INSTDIR\${CONSOLE_EXE}" --donnees-joueur --dossier-donnees "$LOCALAPPDATA\Velmora" --reponse "$R2"'
  Pop $R3
  ${If} $R3 == 0
    ClearErrors
    FileOpen $R4 "$R2" r
    ${IfNot} ${Errors}
      FileReadUTF16LE $R4 $JeuDeplace
      FileClose $R4
    ${EndIf}
  ${EndIf}
  Delete $R2
FunctionEnd

Section "Uninstall"
  ; Asked while the console tool is still there: it names what a moved game
  ; holds and removes the data without going through links or junctions.
  ; Silent: /SUPPRIMERDONNEES, and /SUPPRIMERJEU for a game moved elsewhere.
  StrCpy $2 0
  StrCpy $3 0
  ${If} ${Silent}
    ${un.GetParameters} $R0
    ClearErrors
    ${un.GetOptions} $R0 "/SUPPRIMERDONNEES" $R1
    ${IfNot} ${Errors}
      StrCpy $2 1
    ${EndIf}
    ClearErrors
    ${un.GetOptions} $R0 "/SUPPRIMERJEU" $R1
    ${IfNot} ${Errors}
      StrCpy $3 1
    ${EndIf}
  ${Else}
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "$(QuestionDonnees)" IDNO donnees_gardees
      StrCpy $2 1
    donnees_gardees:
  ${EndIf}
  ${If} $2 == 1
    Call un.LireJeuDeplace
    ${If} $JeuDeplace != ""
    ${AndIfNot} ${Silent}
      MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "$(QuestionJeuDeplace)" IDNO jeu_garde
        StrCpy $3 1
      jeu_garde:
    ${EndIf}
    ${If} $3 == 1
      nsExec::Exec '"$INSTDIR\${CONSOLE_EXE}" --supprimer-donnees --avec-jeu-deplace --dossier-donnees "$LOCALAPPDATA\Velmora"'
    ${Else}
      nsExec::Exec '"$INSTDIR\${CONSOLE_EXE}" --supprimer-donnees --dossier-donnees "$LOCALAPPDATA\Velmora"'
    ${EndIf}
    Pop $0
    ${If} $0 != 0
      MessageBox MB_OK|MB_ICONEXCLAMATION "$(DonneesNonSupprimees)" /SD IDOK
      SetErrorLevel 6
    ${EndIf}
  ${EndIf}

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
SectionEnd
