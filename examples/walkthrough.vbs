' A walk through Dravix from VBScript: create the component by its ProgID, read the defaults, see a
' refused setting as the error object describes it, list the modes, create the engine, submit frames,
' read result images and statistics, and destroy the engine.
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

' Frames are two-dimensional byte arrays, columns by lines. A script's own array holds Variants.
Dim frame(63, 47)
On Error Resume Next
dravix.process_data frame
Check "script array: Err.Number", Hex(Err.Number), "80070057"
Check "script array: Err.Description", Err.Description, "Invalid Data Type"
Err.Clear
On Error GoTo 0

' Result images arrive as typed arrays (which this script host cannot index, but can pass on).
Dim mask, timederiv, horzflow
mask = dravix.validdatamask
Check "VarType(validdatamask)", VarType(mask), vbArray + vbByte
Check "IsArray(validdatamask)", IsArray(mask), True
timederiv = dravix.timederiv
Check "VarType(timederiv)", VarType(timederiv), vbArray + vbInteger
horzflow = dravix.horzflow
Check "VarType(horzflow)", VarType(horzflow), vbArray + vbSingle

' A byte image of the frame size is a frame: the mask goes back in, twice.
On Error Resume Next
dravix.process_data mask
Check "mask as a frame: Err.Number", Err.Number, 0
dravix.process_data dravix.validdatamask
Check "mask property as a frame: Err.Number", Err.Number, 0
Err.Clear
dravix.process_data timederiv
Check "timederiv as a frame", Err.Description, "Invalid Data Type"
Err.Clear
On Error GoTo 0

' Statistics are arrays of doubles; "dravix" serves the flow statistics, not the spatial ones.
Dim mean
mean = dravix.get_flow_mean
Check "VarType(get_flow_mean)", VarType(mean), vbArray + vbDouble
Check "IsArray(get_flow_mean)", IsArray(mean), True
Check "VarType(get_flow_var)", VarType(dravix.get_flow_var), vbArray + vbDouble
Check "VarType(get_energy_statistics)", VarType(dravix.get_energy_statistics), vbArray + vbDouble
On Error Resume Next
mean = dravix.get_spatial_mean
Check "get_spatial_mean in mode dravix", Err.Description, "Computation mode does not allow spatial mean computation."
Err.Clear
' Frames without texture leave the affine model undetermined.
Dim params
params = dravix.adjust_affine_model
Check "adjust_affine_model: Err.Number", Hex(Err.Number), "80004005"
Check "adjust_affine_model: Err.Description", Err.Description, "Affine model cannot be determined for this frame."
Err.Clear
On Error GoTo 0

dravix.destroy_dravix
On Error Resume Next
mask = dravix.validdatamask
Check "validdatamask after destroy_dravix", Err.Description, "Object not allocated. Please invoke 'create_dravix()'."
Err.Clear
On Error GoTo 0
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
