<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>RyAirPicListWidget</name>
    <message>
        <source>show</source>
        <translation>放映</translation>
    </message>
    <message>
        <source>The picture is too large to show: %1</source>
        <translation>图片过大，无法显示：%1</translation>
    </message>
</context>
<context>
    <name>RyAirPicShowWidget</name>
    <message>
        <source>one</source>
        <translation>1张</translation>
    </message>
    <message>
        <source>two</source>
        <translation>2张</translation>
    </message>
    <message>
        <source>four</source>
        <translation>4张</translation>
    </message>
    <message>
        <source>Form</source>
        <translation>Ryvane无线传屏接收端</translation>
    </message>
</context>
</TS>
