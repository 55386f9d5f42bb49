<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>RyControlBadge</name>
    <message>
        <source>%1 is controlling this computer</source>
        <translation>%1 正在控制本机</translation>
    </message>
</context>
</TS>
