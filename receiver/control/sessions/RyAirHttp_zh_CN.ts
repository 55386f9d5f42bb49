<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>RyAirHttp</name>
    <message>
        <source>The number of connections has reached the upper limit</source>
        <translation>连接数已经达到上限</translation>
    </message>
</context>
</TS>
