<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>RyVideoLayouts</name>
    <message>
        <source>minimum</source>
        <translation>最小化</translation>
    </message>
    <message>
        <source>Close All</source>
        <translation>全部关闭</translation>
    </message>
    <message>
        <source>Show casts (%1 running)</source>
        <translation>显示投屏（%1路进行中）</translation>
    </message>
</context>
</TS>
