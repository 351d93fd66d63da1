' A walk through Dravix from VBScript: create the component by its ProgID, read the defaults, see a
' refused setting as the error object describes it, list the modes, create and destroy the engine.
'
'   cscript //nologo walkthrough.vbs
'
' Every check prints one line; the last line is the verdict and the exit code counts the failures.
Option Explicit

Dim failures
failures = 0

Sub Check(name, actual, expected)
    If actual = expected Then
        WScript.Echo "ok    " & name & ": " & actual
    Else
        WScript.Echo "FAIL  " & name & ": got " & actual & ", expected " & expected
        failures = failures + 1
    End If
End Sub

Function OneLine(text)
    OneLine = Replace(text, vbLf, "|")
End Function

Dim dravix
Set dravix = CreateObject("Dravix.CoDravix")

' A new object's settings.
Check "lines", dravix.lines, 128
Check "columns", dravix.columns, 128
Check "timederivative_mode", dravix.timederivative_mode, "recursive"
Check "computation_mode", dravix.computation_mode, "all"
Check "minvalidtimederiv", dravix.minvalidtimederiv, CSng(2)
Check "minvalidgrad", dravix.minvalidgrad, CSng(10)
Check "minvalidflowmag", dravix.minvalidflowmag, CSng(0.1)
Check "timesmoothdecay", dravix.timesmoothdecay, CSng(0.5)

' A refused setting raises the error the component recorded, and changes nothing.
On Error Resume Next
dravix.columns = 130
Check "refused columns: Err.Number", Hex(Err.Number), "80070057"
Check "refused columns: Err.Description", Err.Description, "Number of image columns must be a positive integer multiple of 4."
Check "refused columns: Err.Source", Err.Source, "Dravix.CoDravix.1"
Err.Clear
dravix.computation_mode = "All"
Check "refused mode: Err.Number", Hex(Err.Number), "80004005"
Check "refused mode: Err.Description", Err.Description, "Invalid Mode"
Err.Clear
On Error GoTo 0
Check "columns after the refusal", dravix.columns, 128

' The mode names, each followed by a line feed (shown here as |).
Check "list_timederivative_modes", OneLine(dravix.list_timederivative_modes), "recursive|batch|"
Check "list_computation_modes", OneLine(dravix.list_computation_modes), _
    "spacetimederivatives|changedetection|crossproducts|squaredgradient|flowvalidation|flowmagnitude|dravix|all|"

' Size and modes, then the engine.
dravix.lines = 48
dravix.columns = 64
dravix.timederivative_mode = "batch"
dravix.computation_mode = "dravix"
dravix.minvalidgrad = 0.5
Check "minvalidgrad", dravix.minvalidgrad, CSng(0.5)
dravix.create_dravix

On Error Resume Next
dravix.computation_mode = "all"
Check "mode while created", Err.Description, "Object is already initialized. To use a different mode you must create a new one."
Err.Clear
dravix.create_dravix
Check "second create_dravix", Err.Description, "Object already initialized"
Err.Clear
On Error GoTo 0

dravix.destroy_dravix
' Destroying an engine that is gone succeeds; the message stays in the error object only.
dravix.destroy_dravix
dravix.computation_mode = "all"
Check "computation_mode after destroy", dravix.computation_mode, "all"
Set dravix = Nothing

If failures = 0 Then
    WScript.Echo "walkthrough passed"
Else
    WScript.Echo "walkthrough failed: " & failures
End If
WScript.Quit failures
