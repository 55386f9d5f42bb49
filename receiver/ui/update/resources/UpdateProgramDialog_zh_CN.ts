<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>UpdateProgramDialog</name>
    <message>
        <source>ignore</source>
        <translation>忽略</translation>
    </message>
    <message>
        <source>accept</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>updateing</source>
        <translation>更新中</translation>
    </message>
    <message>
        <source>install</source>
        <translation>安装</translation>
    </message>
</context>
</TS>
