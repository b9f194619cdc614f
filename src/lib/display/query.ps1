
$ErrorActionPreference = 'Stop'
$active = @(Get-CimInstance -Namespace 'root/WMI' -ClassName 'WmiMonitorBrightness' | Where-Object { $_.Active -eq $true })
if ($active.Count -ne 1) {
    [ordered]@{ supported = $false; value = $null; monitorId = $null; supportedLevels = [int[]]@() } | ConvertTo-Json -Compress
    exit 0
}
$display = $active[0]
[ordered]@{
    supported = $true
    value = [int]$display.CurrentBrightness
    monitorId = [string]$display.InstanceName
    supportedLevels = [int[]]@(foreach ($level in $display.Level) { [int]$level })
} | ConvertTo-Json -Compress
exit 0
