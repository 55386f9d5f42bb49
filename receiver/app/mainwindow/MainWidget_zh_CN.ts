<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>MainWidget</name>
    <message>
        <source>Connected</source>
        <translation>已连接</translation>
    </message>
    <message>
        <source>Leave</source>
        <translation>已离开</translation>
    </message>
    <message>
        <source>%1 connected, %2 left</source>
        <translation>%1 台设备已连接，%2 台设备已离开</translation>
    </message>
    <message>
        <source>%1 connected</source>
        <translation>%1 台设备已连接</translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation>%1 台设备已离开</translation>
    </message>
    <message>
        <source>Delete files after launch, whether to continue?</source>
        <translation>退出后将删除接收的文件，是否继续？</translation>
    </message>
    <message>
        <source>Show main window</source>
        <translation>显示主窗口</translation>
    </message>
    <message>
        <source>title</source>
        <translation>提示</translation>
    </message>
</context>
</TS>
