<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>RyCastOutMark</name>
    <message>
        <source>%1 is receiving this screen</source>
        <translation>%1 正在接收本机画面</translation>
    </message>
</context>
</TS>
