<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>QObject</name>
    <message>
        <source>Information</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>Dear customers, the upgrade program needs administrator privileges to run</source>
        <translation>尊敬的客户，需要管理员权限才能运行升级程序</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>The respect customer, need administrator privileges to run the upgrade process</source>
        <translation>尊敬的客户，需要管理员权限才能运行升级程序</translation>
    </message>
    <message>
        <source>Warm Remind</source>
        <translation>警告</translation>
    </message>
</context>
<context>
    <name>UpdateDialog</name>
    <message>
        <source>Download, please be patient...</source>
        <translation>下载，请耐心等待...</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>The download is complete</source>
        <translation>下载完成</translation>
    </message>
    <message>
        <source>The upgrade failed, please go to the official website to download again</source>
        <translation>升级失败，请去官网进行下载</translation>
    </message>
    <message>
        <source>error</source>
        <translation>错误</translation>
    </message>
</context>
<context>
    <name>UpdateDownloader</name>
    <message>
        <source>write %1 file failed</source>
        <translation>写入%1文件失败</translation>
    </message>
    <message>
        <source>%1 is larger than the %2 bytes expected</source>
        <translation>%1 超过了应有的 %2 字节</translation>
    </message>
</context>
<context>
    <name>UpdateMain</name>
    <message>
        <source>Connect to the server failed</source>
        <translation>连接服务器失败</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>The upgrade failed, please go to the official website to download again</source>
        <translation>升级失败，请去官网进行下载</translation>
    </message>
    <message>
        <source>error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>the update reply is signed</source>
        <translation>升级应答已签名</translation>
    </message>
    <message>
        <source>no update key is installed, so updates are not installed</source>
        <translation>未安装升级密钥，因此不安装升级</translation>
    </message>
    <message>
        <source>the update key is not an Ed25519 key</source>
        <translation>升级密钥不是 Ed25519 密钥</translation>
    </message>
    <message>
        <source>the update reply carries no signature</source>
        <translation>升级应答没有签名</translation>
    </message>
    <message>
        <source>the update reply's signature is malformed</source>
        <translation>升级应答的签名格式错误</translation>
    </message>
    <message>
        <source>the update reply's signature does not verify</source>
        <translation>升级应答的签名验证失败</translation>
    </message>
    <message>
        <source>the signed update reply cannot be read</source>
        <translation>无法读取已签名的升级应答</translation>
    </message>
    <message>
        <source>the update description does not match the signed reply</source>
        <translation>升级说明与已签名的应答不符</translation>
    </message>
    <message>
        <source>the signed update reply names no package hash</source>
        <translation>已签名的升级应答没有安装包哈希值</translation>
    </message>
    <message>
        <source>the package has no file name</source>
        <translation>安装包没有文件名</translation>
    </message>
    <message>
        <source>a downloaded file differs from the signed list</source>
        <translation>下载的文件与已签名的列表不符</translation>
    </message>
    <message>
        <source>the package differs from the signed one</source>
        <translation>安装包与已签名的不符</translation>
    </message>
</context>
</TS>
