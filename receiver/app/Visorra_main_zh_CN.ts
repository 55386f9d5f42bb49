<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>main</name>
    <message>
        <source>The sender is running. Opening the sender forces the receiver to be closed,Do you want to continue?</source>
        <translation>发送端正在运行，打开接收端将强制关闭发送端，是否继续？</translation>
    </message>
    <message>
        <source>title</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Visorra</source>
        <translation>Ryvane传屏</translation>
    </message>
</context>
</TS>
